/*
 * Implements the room's text-entry popups: a shared rich-edit editor base, its trumpet,
 * temporary-notice and welcome-words variants, and helpers that split stored text into text and
 * face pieces and build the welcome-words menu. A popup window is created on its first ShowPopup
 * and then reused, because a close only hides it. InitWindow creates the input and overlays the
 * saved font settings. Each edit goes through OnInputChange, which holds the character limit by
 * restoring m_lastText. Send, Publish and DealClickOK read the text, check it with
 * IsValidChatHtml, style it with BuildFontStyledHtml and post a request through
 * roomui::PostRoomRequest.
 */
#include "ChatNoticePopups.h"

#include "GbkCut.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ChatHtml.h"
#include "DealMainCenter.h"
#include "IDataHalvec.h"
#include "RoomInfoMgr.h"
#include "RoomRequests.h"
#include "UIChatFaceSelectPanel.h"
#include "Win32Window.h"
#include "ZQCommands.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"
#include "ZqMusicCore.h"

using namespace DuiLib;

namespace roompopups {

namespace {

constexpr const char* kUiLog = "RoomUI.txt";
constexpr DWORD kPopupStyle = 0x80000000;  // WS_POPUP
constexpr uint32_t kInputBackground = 0xF8F8F8;

// Null when there is no data manager; the callers then use an empty face file name.
IDataHalvec* Halvec() {
    IDataManager* dm = AfxGetDataManager();
    return dm ? static_cast<IDataHalvec*>(dm->GetModule(HALVEC_MODULE_NAME)) : nullptr;
}

// An empty name means "no such face", and SplitEditorText then keeps the tag as plain text.
std::string FaceFile(int id) {
    IDataHalvec* h = Halvec();
    return h ? h->GetFaceFileName(id) : std::string();
}

// The config section overrides effects, colour and charset every time, but the height only when
// the configured size is positive and the face only when a name is configured; strnlen stops the
// read at the end of faceName's array even when it has no terminator.
void Overlay(richedit::CharFormat& cf, const char* section) {
    ChatFontFormat font = roomui::ToChatFont(cf);
    LoadChatFontConfig(section, font);
    cf.effects = uint32_t(font.effects);
    if (font.fontSize > 0) cf.heightTwips = font.fontSize;
    cf.color = uint32_t(font.fontColor);
    cf.charset = font.charSet;
    if (font.faceName[0])
        cf.face = richedit::CutFaceName(std::string(font.faceName, strnlen(font.faceName, sizeof font.faceName)));
}

}  // namespace

// Walks the text byte by byte; a byte of 0x80 or above starts a two-byte GBK character that is
// taken whole, so its trail byte is never read as a '[' that starts a tag. Example: "a[:12]b" with
// faceFile(12) = "x.gif" gives text "a", face 12 "x.gif", then text "b".
std::vector<EditorPiece> SplitEditorText(const std::string& text, const std::function<std::string(int)>& faceFile) {
    std::vector<EditorPiece> out;
    // Consecutive plain bytes merge into the last text piece; a new piece starts at the beginning
    // or after a face.
    auto plain = [&](const char* p, size_t n) {
        if (out.empty() || out.back().face) out.push_back(EditorPiece{});
        out.back().text.append(p, n);
    };
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A lead byte that is the last byte of the text is taken alone.
            size_t n = i + 1 < text.size() ? 2 : 1;
            plain(text.data() + i, n);
            i += n;
            continue;
        }
        if (c == '[' && i + 1 < text.size() && text[i + 1] == ':') {
            size_t close = text.find(']', i + 2);
            // close > i + 2 rejects an empty "[:]"; with at most nine digits atoi stays below
            // 2^31.
            if (close != std::string::npos && close > i + 2 && close - (i + 2) <= 9) {
                std::string digits = text.substr(i + 2, close - i - 2);
                bool numeric =
                    std::all_of(digits.begin(), digits.end(), [](char d) { return isdigit((unsigned char)d); });
                // With no faceFile, or with a non-numeric body, the tag is not a face and falls
                // through as text.
                std::string file = numeric && faceFile ? faceFile(atoi(digits.c_str())) : std::string();
                if (!file.empty()) {
                    out.push_back(EditorPiece{true, atoi(digits.c_str()), file});
                    i = close + 1;
                    continue;
                }
            }
        }
        // A rejected '[' is kept as one byte and the scan goes on from the next byte, so "[:[:5]"
        // gives text "[:" and then face 5.
        plain(text.data() + i, 1);
        ++i;
    }
    return out;
}

// Built once. Menu ids are kWelcomePresetFirst plus the index, and OnMenuCommand indexes back into
// this list, so the order must stay the same.
const std::vector<std::string>& WelcomePresets() {
    static const std::vector<std::string> presets = {"你好，欢迎来到我们房间",
                                                     "有点无聊了，你呢？",
                                                     "哥哥，有女朋友了吗？",
                                                     "有什么可以为您效劳的吗？",
                                                     "看到一个潜水的，你给我出来，潜水很好玩吗？",
                                                     "来了啊？",
                                                     "哥，能聊聊天吗？",
                                                     "嗨！在干嘛呢？",
                                                     "新来的，喜欢我们平台吗？"};
    return presets;
}

namespace {
WelcomeMenuEntry Entry(const std::string& text, int id, bool checked = false, bool locked = false) {
    WelcomeMenuEntry e;
    e.text = text;
    e.id = id;
    e.checked = checked;
    e.locked = locked;
    return e;
}
}  // namespace

// When changes are not allowed, or someone else set the words and the quota is full, only two
// locked entries are returned. Otherwise a preset is checked when it equals the words the user
// stored, and "edit" is checked when the user's own words match no preset. Example: self-set and
// stored equal to the third preset checks id kWelcomePresetFirst + 2, and cancel is unlocked.
std::vector<WelcomeMenuEntry> BuildWelcomeMenu(bool mayChange, bool setBySelf, bool quotaFull,
                                               const std::string& stored) {
    std::vector<WelcomeMenuEntry> out;
    if (!mayChange || (!setBySelf && quotaFull)) {
        out.push_back(Entry("迎宾语", kWelcomePresetFirst, false, true));
        out.push_back(Entry("取消迎宾语", kWelcomeCancelId, false, true));
        return out;
    }
    // Id -1: this entry only holds the submenu.
    WelcomeMenuEntry sub = Entry("迎宾语", -1);
    sub.image = "menu_common_sel.png";
    bool matched = false;
    const auto& presets = WelcomePresets();
    for (size_t i = 0; i < presets.size(); ++i) {
        bool hit = setBySelf && presets[i] == stored;
        matched = matched || hit;
        sub.sub.push_back(Entry(presets[i], kWelcomePresetFirst + int(i), hit));
    }
    WelcomeMenuEntry sep;
    sep.separator = true;
    sub.sub.push_back(sep);
    sub.sub.push_back(Entry("编辑迎宾语", kWelcomeEditId, setBySelf && !matched));
    out.push_back(sub);
    out.push_back(Entry("取消迎宾语", kWelcomeCancelId, false, !setBySelf));
    return out;
}

// Recurses into sub-entries; a separator becomes a default-constructed item.
std::vector<ZqMenuItem> FlattenWelcomeMenu(const std::vector<WelcomeMenuEntry>& entries) {
    std::vector<ZqMenuItem> out;
    for (const WelcomeMenuEntry& e : entries) {
        if (e.separator) out.emplace_back();
        else out.emplace_back(e.text.c_str(), e.id, e.checked, e.locked, e.image.c_str());
        if (!e.sub.empty()) out.back().vSubItems = FlattenWelcomeMenu(e.sub);
    }
    return out;
}

// ---- shared editor

CChatEditorPopup::CChatEditorPopup(int limit, int editLimit, RECT inputRect, int inputId, const char* fontSection)
    : m_limit(limit), m_editLimit(editLimit), m_inputRect(inputRect), m_inputId(inputId), m_fontSection(fontSection) {}

CChatEditorPopup::~CChatEditorPopup() {
    Destroy();
}

void CChatEditorPopup::Destroy() {
    if (HWND h = GetHWND()) ::DestroyWindow(h);
}

// Create and CenterWindow run only the first time; later shows reuse the hidden window.
// m_closeCode is reset so an earlier close code is not read again.
bool CChatEditorPopup::ShowPopup(HWND owner, int width, int height) {
    if (!GetHWND()) {
        if (!Create(owner, "", kPopupStyle, 0, 0, 0, width, height)) return false;
        CenterWindow();
    }
    m_closeCode = 0;
    ShowWindow(true);
    return true;
}

void CChatEditorPopup::SetFormat(const richedit::CharFormat& cf) {
    m_format = cf;
    m_input.SetCharFormat(cf);
}

// With the welcome-words limits of 0 and 0, neither the Enter handler nor the change handler is
// installed. Overlay runs before SetCharFormat so the saved settings reach the input.
void CChatEditorPopup::InitWindow() {
    m_input.Create(GetHWND(), m_inputRect.left, m_inputRect.top, m_inputRect.right, m_inputRect.bottom, m_modal,
                   m_inputId);
    m_input.Edit().SetBackgroundColor(kInputBackground);
    if (m_editLimit > 0) m_input.Edit().SetLimit(m_editLimit);
    m_input.Edit().OnKey = [this](const richedit::KeyEvent& k) {
        if (m_editLimit <= 0 || k.vk != VK_RETURN) return false;
        OnEnter();
        return true;
    };
    if (m_limit > 0) m_input.Edit().OnChange = [this] { OnInputChange(); };
    Overlay(m_format, m_fontSection);
    m_input.SetCharFormat(m_format);
}

// Always uses the chat section, whatever m_fontSection this popup was built with.
void CChatEditorPopup::ApplyChatFontToEditor() {
    Overlay(m_format, "RoomFontSetupChat");
    m_input.SetCharFormat(m_format);
}

// Hides without destroying, so ShowPopup can show the same window again.
void CChatEditorPopup::Finish(UINT code) {
    m_closeCode = code;
    if (GetHWND()) ShowWindow(false, false);
}

LRESULT CChatEditorPopup::OnClose(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    // Reused: a close request only hides the window.
    Finish(UINT(wParam));
    bHandled = TRUE;
    return 0;
}

void CChatEditorPopup::OnFinalMessage(HWND hWnd) {
    // The input's widget goes after the window's own final handling.
    WindowImplBase::OnFinalMessage(hWnd);
    m_input.Edit().Destroy();
}

// A count of zero or less, on an empty input or a failed read, yields an empty string, which every
// sender treats as "nothing to send".
std::string CChatEditorPopup::ReadText() {
    std::string text;
    if (m_input.GetContentText(text) <= 0) text.clear();
    return text;
}

ChatFontFormat CChatEditorPopup::StyleFormat() const {
    return roomui::ToChatFont(m_format);
}

// False when there is no room or no room logic.
bool CChatEditorPopup::ChatReady() const {
    IRoomLogic* logic = m_room ? m_room->GetRoomLogic() : nullptr;
    return logic && logic->IsChatReady();
}

// Rebuilds the editor from the text: faces are inserted as images, the rest as GBK text. The old
// m_inChange is restored rather than cleared, so a restore started inside a change handler stays
// guarded.
void CChatEditorPopup::RestoreEditorText(const std::string& text) {
    bool was = m_inChange;
    m_inChange = true;  // the restore's own change events are not counted again
    m_input.Edit().Clear();
    for (const EditorPiece& p : SplitEditorText(text, FaceFile)) {
        if (p.face) m_input.Edit().InsertImage(p.text, p.id);
        else m_input.Edit().InsertTextGbk(p.text);
    }
    m_inChange = was;
    m_input.Edit().SetFocus();
}

// Returns the character count. Example with limit 100: a text of 101 characters brings back
// m_lastText (at most 100) and recounts it; a text of 80 is remembered and shows 20 remaining.
int CChatEditorPopup::OnInputChange() {
    if (m_limit <= 0 || m_inChange) return 0;
    // The limit and the counter are in characters (an emoticon counts as its code).
    auto count = [this](std::string& text) {
        int bytes = m_input.GetContentText(text);
        if (bytes <= 0) text.clear();
        return int(varnet::GbkCharCount(text));
    };
    std::string text;
    int n = count(text);
    if (n > m_limit) {
        // Back to the last text within the limit (never to one over it: that would come back here).
        if (int(varnet::GbkCharCount(m_lastText)) > m_limit) m_lastText.clear();
        RestoreEditorText(m_lastText);
        std::string again;
        n = count(again);
    } else {
        m_lastText = text;
    }
    // min keeps the remaining count at zero or above even if the restored text still exceeds the
    // limit.
    ShowRemaining(m_limit - std::min(n, m_limit));
    return n;
}

// Places the picker so that its bottom sits at the button's top: x = frame.left + rc.left + 5 and
// y = frame.top + rc.top - panel height. Example: frame top 300, button top 150 and panel height
// 200 give y = 250.
void CChatEditorPopup::PickFace(CControlUI* button) {
    roomui::CUIChatFaceSelectPanel& panel = roomui::CUIChatFaceSelectPanel::GetInstance();
    if (!panel.EnsureCreated()) return;
    RECT rc = button ? button->GetPos() : RECT{};
    RECT frame = GetWindowRect();
    RECT win = panel.GetWindowRect();
    int x = frame.left + rc.left + 5;
    int y = frame.top + rc.top - (win.bottom - win.top);
    // The picker's window joins this popup's loop for the selection, and Alive is checked after
    // Leave before the popup's members are touched.
    CRoomLoop loop(m_modal, GetHWND());
    loop.Join(panel.GetHWND());
    int id = panel.SelectFace(x, y);
    loop.Leave();
    if (!loop.Alive()) return;  // the popup closed (with its room, or for another room) under the picker
    if (id >= 0) {
        std::string file = FaceFile(id);
        if (!file.empty() && m_input.InsertImage(file, id)) m_input.Edit().SetFocus();
    } else if (id == -2) {
        loop.ContinueCancel();
    }
}

// ---- trumpet

CUISendTrumpet::CUISendTrumpet() : CChatEditorPopup(100, 106, RECT{25, 77, 336, 84}, 1, "RoomFontSetupChat") {}

void CUISendTrumpet::InitWindow() {
    CChatEditorPopup::InitWindow();
    m_count = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl("CanInputTextLabel"));
    m_error = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl("SendTrumpetErrorTipLabel"));
}

void CUISendTrumpet::ShowRemaining(int remaining) {
    if (m_count) m_count->SetText(StringUtility::Format("您还可以输入%d个字符", remaining).c_str());
    if (m_error) m_error->SetVisible(false);
}

void CUISendTrumpet::ShowError(const char* text) {
    if (!m_error) return;
    m_error->SetVisible(true);
    m_error->SetText(text);
}

// Checks run in order: chat ready, non-empty, no URL, then the raw text against the whitelist;
// only after all of them is the text styled and sent.
bool CUISendTrumpet::Send() {
    if (m_error) m_error->SetVisible(true);
    if (!ChatReady()) {
        ShowError("正在连接聊天服务，请稍后重试");
        return false;
    }
    std::string text = ReadText();
    if (text.empty()) return false;
    if (StringUtility::IsContainUrl(text)) {
        ShowError("广播内容中不允许有超链接!");
        return false;
    }
    if (!IsValidChatHtml(text)) {
        ShowError("广播内容不允许有特殊html标签!");
        return false;
    }
    std::string html = BuildFontStyledHtml(StyleFormat(), text);
    // The input and m_lastText are cleared before posting, so a later limit check cannot restore
    // the sent text.
    m_input.ClearContent();
    m_lastText.clear();
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    CZQBroadCastMsg msg;
    msg.uid = app.GetUid();
    msg.sid = app.GetSid();
    msg.word = html;
    // The request carries the room id in ctxInt[0].
    msg.ctxInt[0] = int(RoomId());
    roomui::PostRoomRequest(&msg);
    Finish(1);
    return true;
}

void CUISendTrumpet::Notify(TNotifyUI& msg) {
    if (msg.sType == "click" && msg.pSender) {
        CDuiString name = msg.pSender->GetName();
        // Close and cancel both finish with code 2; a send that succeeds finishes with 1 inside
        // Send.
        if (name == "btnClose" || name == "TrumpetCancelBTN") Finish(2);
        else if (name == "SelectFaceBTN") PickFace(msg.pSender);
        else if (name == "SendTrumpetBTN") Send();
    }
}

// ---- temporary notice

CUITemporaryNotice::CUITemporaryNotice()
    : CChatEditorPopup(150, 156, RECT{28, 76, 336, 104}, 1, "RoomFontSetupTmpNotice") {}

void CUITemporaryNotice::InitWindow() {
    CChatEditorPopup::InitWindow();
    m_count = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl("labelCanInputCount"));
}

void CUITemporaryNotice::ShowRemaining(int remaining) {
    if (m_count) m_count->SetText(StringUtility::Format("可输入%d字符", remaining).c_str());
}

// Prefers the room's main chat pane, own view; falls back to the modal's own view; shows nothing
// when neither exists.
void CUITemporaryNotice::Tip(const char* text) {
    if (auto* center = GetRoomDealUI<roomui::CDealMainCenter>(m_room, 1))
        center->AppendMsgHtml(BuildTipHtml(text), roomui::kOwnView);
    else if (m_modal) m_modal->AppendOwnViewHtml(BuildTipHtml(text));
}

// Unlike Send, this checks the styled HTML that goes out, and on success it neither clears the
// input nor hides the popup.
bool CUITemporaryNotice::Publish() {
    if (!ChatReady()) {
        Tip("正在连接聊天服务，请稍后重试");
        return false;
    }
    std::string text = ReadText();
    if (text.empty()) return false;
    // The styled text is what goes out, so that is what is checked.
    std::string html = BuildFontStyledHtml(StyleFormat(), text);
    if (!IsValidChatHtml(html)) {
        Tip("临时公告内容不能包含特殊html标签");
        return false;
    }
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    CZQSendTmpNoticeMsg msg;
    msg.uid = app.GetUid();
    msg.sid = app.GetSid();
    msg.word = html;
    msg.ctxInt[0] = int(RoomId());
    roomui::PostRoomRequest(&msg);
    return true;
}

// m_lastText is cleared too, so a later over-limit edit cannot bring back the removed text.
void CUITemporaryNotice::ClearInput() {
    m_input.Edit().SelectAll();
    m_input.Edit().ClearSelection();
    m_lastText.clear();
    m_input.Edit().SetFocus();
}

void CUITemporaryNotice::Notify(TNotifyUI& msg) {
    if (msg.sType == "click" && msg.pSender) {
        CDuiString name = msg.pSender->GetName();
        // Here close finishes with 1, not with 2 as in the other popups.
        if (name == "btnClose") Finish(1);
        else if (name == "btnChatChooseFont") {
            richedit::CharFormat cf;
            // Only a chooser result of 1 takes the format and saves it to this popup's section.
            if (m_input.ChooseCharFormat(&cf) == 1) {
                m_format = cf;
                SaveChatFontConfig(roomui::ToChatFont(cf), "RoomFontSetupTmpNotice");
            }
        } else if (name == "btnSelectFace") PickFace(msg.pSender);
        else if (name == "btnPublish") Publish();
    }
}

// ---- welcome words

CUISetWelcomWords::CUISetWelcomWords() : CChatEditorPopup(0, 0, RECT{25, 55, 342, 122}, 0, "RoomFontSetupChat") {}

void CUISetWelcomWords::InitWindow() {
    CChatEditorPopup::InitWindow();
}

// Null before the window exists, so a tip requested then is only logged.
CLabelUI* CUISetWelcomWords::ErrorLabel() {
    return GetHWND() ? dynamic_cast<CLabelUI*>(m_PaintManager.FindControl("SendTrumpetErrorTipLabel")) : nullptr;
}

// Killing and then setting the timer restarts the five seconds, so the latest tip always stays the
// full time before WM_TIMER clears it.
void CUISetWelcomWords::UpdateErrorTip(const char* text) {
    CLabelUI* label = ErrorLabel();
    if (!label) {
        PJ_Log(kUiLog, LOG_FAILURE, "CUISetWelcomWords::UpdateErrorTip", "NULL == lpLabelError");
        return;
    }
    ::KillTimer(GetHWND(), kErrorTimer);
    label->SetText(text);
    label->SetVisible(true);
    ::SetTimer(GetHWND(), kErrorTimer, 5000);
}

void CUISetWelcomWords::ClearErrorTip() {
    CLabelUI* label = ErrorLabel();
    if (!label) {
        PJ_Log(kUiLog, LOG_FAILURE, "CUISetWelcomWords::ClearErrorTip", "NULL == lpLabelError");
        return;
    }
    ::KillTimer(GetHWND(), kErrorTimer);
    label->SetVisible(false);
    label->SetText("");
}

// Each time the window is shown, the editor is reloaded from the stored welcome words, replacing
// anything left from an earlier show.
LRESULT CUISetWelcomWords::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_TIMER && wParam == kErrorTimer) {
        ClearErrorTip();
        return 0;
    }
    if (uMsg == WM_SHOWWINDOW && wParam) {
        std::string words;
        if (IConfigManager* cfg = AfxGetConfigManager()) cfg->GetString("roomset", "WelcomeWords", words, "");
        RestoreEditorText(words);
    }
    return CChatEditorPopup::HandleMessage(uMsg, wParam, lParam);
}

// The stored words are read only when the user set them, because BuildWelcomeMenu compares presets
// only in that case.
void CUISetWelcomWords::BuildMenuItems(std::vector<WelcomeMenuEntry>& out) {
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    uint32_t room = RoomId();
    std::string stored;
    bool self = store.IsSetWelWordSelf(room);
    if (self)
        if (IConfigManager* cfg = AfxGetConfigManager()) cfg->GetString("roomset", "WelcomeWords", stored, "");
    out = BuildWelcomeMenu(store.CanSetWelWord(room), self, store.IsWelWordCoundFull(room), stored);
}

// Ids from kWelcomePresetFirst up to, but not including, kWelcomeEditId are read as preset
// indexes; edit shows the popup owned by the room's window.
void CUISetWelcomWords::OnMenuCommand(int id) {
    if (id == kWelcomeCancelId) {
        CancelWelcomeWords();
    } else if (id >= kWelcomePresetFirst && id < kWelcomeEditId) {
        SetWelcomeWords(WelcomePresets()[size_t(id - kWelcomePresetFirst)]);
    } else if (id == kWelcomeEditId) {
        ShowPopup(m_room ? m_room->GetHWND() : nullptr, kWidth, kHeight);
    }
}

// A missing room, an unready chat, empty text and markup outside the whitelist each show a tip or
// log and keep the popup open. The raw text is validated, and the input is cleared before sending,
// because SetWelcomeWords styles from m_format and not from the input.
bool CUISetWelcomWords::DealClickOK() {
    if (!m_room) {
        PJ_Log(kUiLog, LOG_FAILURE, "CUISetWelcomWords::DealClickOK", "NULL == m_pRoomUI");
        return false;
    }
    if (!ChatReady()) {
        UpdateErrorTip("正在连接聊天服务，请稍后重试");
        return false;
    }
    std::string text = ReadText();
    if (text.empty()) {
        UpdateErrorTip("请输入欢迎词");
        return false;
    }
    if (!IsValidChatHtml(text)) {
        UpdateErrorTip("欢迎词不允许有特殊html标签!");
        return false;
    }
    m_input.ClearContent();
    SetWelcomeWords(text);
    Finish(1);
    return true;
}

// Uses the editor's format once the input exists; otherwise the saved chat settings overlaid on a
// default format. The request keeps both the raw words and the styled HTML in ctxText.
void CUISetWelcomWords::SetWelcomeWords(const std::string& raw) {
    richedit::CharFormat cf;
    if (m_input.Edit().IsCreated()) cf = m_format;
    else Overlay(cf, "RoomFontSetupChat");  // the default format (240 twips, charset 238, 微软雅黑) overlaid
    std::string html = BuildFontStyledHtml(roomui::ToChatFont(cf), raw);
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    CZQUpdateWelWord msg;
    msg.uid = app.GetUid();
    msg.sid = app.GetSid();
    msg.rid = int(RoomId());
    msg.type = 1;
    msg.word = html;
    msg.ctxInt[0] = 1;
    msg.ctxText[0] = raw;
    msg.ctxText[1] = html;
    roomui::PostRoomRequest(&msg);
}

// type and ctxInt[0] are 2 here and 1 in SetWelcomeWords; no word or text is sent.
void CUISetWelcomWords::CancelWelcomeWords() {
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    CZQUpdateWelWord msg;
    msg.uid = app.GetUid();
    msg.sid = app.GetSid();
    msg.rid = int(RoomId());
    msg.type = 2;
    msg.ctxInt[0] = 2;
    roomui::PostRoomRequest(&msg);
}

// Uses the same button names as the trumpet layout; the send button runs DealClickOK.
void CUISetWelcomWords::Notify(TNotifyUI& msg) {
    if (msg.sType == "click" && msg.pSender) {
        CDuiString name = msg.pSender->GetName();
        if (name == "btnClose" || name == "TrumpetCancelBTN") Finish(2);
        else if (name == "SelectFaceBTN") PickFace(msg.pSender);
        else if (name == "SendTrumpetBTN") DealClickOK();
    }
}

}  // namespace roompopups
