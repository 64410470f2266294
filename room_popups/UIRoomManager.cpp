/*
 * Edits one room's name, password, five notice slots and an assistant director, and on OK posts
 * the changes as requests to the message client thread. m_slots holds each notice in its stored,
 * encoded form. The editor shows either the slot being edited (m_active 1 to 5) or a new notice
 * being composed (m_active 0), and switching slots first re-encodes the one being edited. A
 * picture upload runs in the HTTP request manager with this dialog as its observer; each callback
 * only posts an UploadResult to the window, and OnUploadResult applies it on the window's thread,
 * matching it by task id and binding it through m_uploadSlot to the notice it belongs to. The file
 * chooser and the modal runner are process-wide and can be replaced through their static setters.
 */
#include "UIRoomManager.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "BrowserHtmlView.h"
#include "GlobalData.h"
#include "JsonSafe.h"
#include "MsgClientThread.h"
#include "RoomEntryDlgs.h"
#include "RoomInfoMgr.h"
#include "RoomNoticeCodec.h"
#include "WebView.h"
#include "Win32.h"
#include "ZQCommands.h"
#include "ZqLib.h"
#include "ZqMessageBox.h"
#include "ZqModConfig.h"

using namespace DuiLib;

bool RoomManagerChooseImageFile(HWND owner, std::string& gbkPath);  // RoomManagerFileDialog.cpp

namespace {

// The hints are written into the edits as real text, and Value reads a text equal to its hint as
// empty, so a user who types a hint word for word is treated as having typed nothing.
const char kDirectorHint[] = "输入用户ID或者靓号ID";
const char kPasswordHint[] = "输入房间密码";
const char kNameHint[] = "输入房间名称";
// UploadImage and OnUploadResult tell the link's state from which of these texts the upload button
// shows, by searching for the words inside them.
const char kUploadText[] = "{u}{a}上传图片{/a}{/u}";
const char kUploadingText[] = "{u}{a}图片上传中...{/a}{/u}";
const char kReselectText[] = "{u}{a}重新选择{/a}{/u}";
const char kButtonImage[] = "file='RoomMsgBTN.png'";
const char kActiveButtonImage[] = "file='RoomMsgActiveBTN.png'";
const char kDefaultUploadUrl[] = "http://upload.example.invalid/ZeqaLive/UploadStream";
constexpr uint32_t kAssistDirectorRole = 30;
// The request sends each stored notice URL-encoded in at most this many bytes; a longer one would be cut.
constexpr size_t kMaxSentNoticeBytes = 2047;

// Function-local statics, so the default is in place on first use and one chooser is shared by
// every dialog.
CUIRoomManager::FileChooser& Chooser() {
    static CUIRoomManager::FileChooser chooser = RoomManagerChooseImageFile;
    return chooser;
}

UINT RunModalDefault(WindowImplBase& dlg) {
    return dlg.ShowModal();
}

CUIRoomManager::ModalRunner& Runner() {
    static CUIRoomManager::ModalRunner runner = RunModalDefault;
    return runner;
}

// A stored notice the request carries whole.
bool Sendable(const std::string& stored) {
    // Example: a stored notice whose URL-encoded form is 2048 bytes is refused, and EncodeNotice
    // then reports it as too long.
    return UrlEncode::Encode(stored).size() <= kMaxSentNoticeBytes;
}

// The part after the last '\' or, without one, after the last '/'; "" when there is neither.
std::string FileNamePart(const std::string& path) {
    size_t at = path.rfind('\\');
    if (at == std::string::npos) at = path.rfind('/');
    return at == std::string::npos ? std::string() : path.substr(at + 1);
}

// A member of a reply read as text, "" for anything else.
std::string Text(const Json::Value& v, const char* key) {
    // A root that is not an object, a missing member or a non-string member all give "".
    return v.isObject() && v.isMember(key) && v[key].isString() ? v[key].asString() : std::string();
}

// The notice string a button shows: from its ninth character on.
std::string ButtonText(const std::string& slot) {
    // Example: a slot holding "12345678hello" shows "hello", and a slot of 8 characters or fewer
    // shows nothing.
    return slot.size() > 8 ? slot.substr(8) : std::string();
}

}  // namespace

void CUIRoomManager::SetFileChooser(FileChooser chooser) {
    // An empty function restores the desktop dialog rather than leaving no chooser.
    Chooser() = chooser ? std::move(chooser) : FileChooser(RoomManagerChooseImageFile);
}

void CUIRoomManager::SetModalRunner(ModalRunner runner) {
    Runner() = runner ? std::move(runner) : ModalRunner(RunModalDefault);
}

CUIRoomManager::CUIRoomManager() = default;

CUIRoomManager::~CUIRoomManager() {
    // No callback runs or follows once StopTask has returned; a result already posted goes with the window.
    m_postTo = nullptr;
    // A positive task id means an upload is still running with this object as its observer, so it
    // is stopped before the members go away.
    if (m_task > 0) {
        int out = 0;
        AfxGetHttpRequestMgr()->StopTask(m_task, &out);
        m_task = 0;
    }
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

void CUIRoomManager::OnFinalMessage(HWND hWnd) {
    // With the target cleared, Post drops results that arrive after the window is gone instead of
    // posting them to a dead handle.
    m_postTo = nullptr;
    WindowImplBase::OnFinalMessage(hWnd);
}

void CUIRoomManager::InitWindow() {
    auto find = [this](const char* name) { return m_PaintManager.FindControl(name); };
    // A control that is missing or of another class leaves its member null, and every use checks
    // for that.
    m_text = dynamic_cast<CEditUI*>(find("NoticeContentRichEdit"));
    m_tabs = dynamic_cast<CTabLayoutUI*>(find("RoomSetNoticeTabLayout"));
    m_link = dynamic_cast<CEditUI*>(find("NoticeLinkEdit"));
    m_password = dynamic_cast<CEditUI*>(find("RoomPassWordEdit"));
    m_name = dynamic_cast<CEditUI*>(find("RoomNameEdit"));
    m_director = dynamic_cast<CEditUI*>(find("AssistDirectorEdit"));
    m_addBtn = find("AddNoticeBTN");
    m_upload = dynamic_cast<CButtonUI*>(find("UploadRoomImgBTN"));
    for (int i = 0; i < 5; ++i) {
        m_slotBtn[i] = dynamic_cast<CButtonUI*>(find(("NoticeBTN" + std::to_string(i + 1)).c_str()));
        m_delBtn[i] = find(("Notice" + std::to_string(i + 1) + "DelBTN").c_str());
    }
    m_fileLabel = dynamic_cast<CLabelUI*>(find("ImgFilePathLabel"));
    m_error = dynamic_cast<CLabelUI*>(find("NoticeErrLabel"));
    if (m_upload) m_upload->SetShowHtml(true);
    for (auto [edit, hint] : {std::pair{m_director, kDirectorHint}, {m_password, kPasswordHint}, {m_name, kNameHint}})
        if (edit) edit->SetText(hint);
    // Upload results are posted only once the window exists.
    m_postTo = m_hWnd;
}

void CUIRoomManager::SetRoomInfo(uint32_t room) {
    if (room == 0) return;
    m_room = room;
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    // An unknown room returns here with m_room already set and the fields unchanged; otherwise the
    // fields are copied under the lock, and the lock is released before any control is touched.
    CRoomBaseInfo* info = store.LockRoom(room, 1);
    if (!info) return;
    info->lock.AssertHeld();
    m_roomName = info->name;
    m_roomPassword = info->password;
    for (int i = 0; i < 5; ++i) m_slots[i] = info->msg[i];
    store.UnlockRoom(room);
    // Each load starts composing a new notice in an empty editor, with every slot button on the
    // plain image.
    m_active = 0;
    ResetEditor();
    for (int i = 0; i < 5; ++i) {
        if (m_delBtn[i]) m_delBtn[i]->SetVisible(!m_slots[i].empty());
        if (m_slotBtn[i]) {
            m_slotBtn[i]->SetText(ButtonText(m_slots[i]).c_str());
            m_slotBtn[i]->SetBkImage(kButtonImage);
        }
    }
    // An empty stored password or name leaves the hint in place.
    if (m_password && !m_roomPassword.empty()) m_password->SetText(m_roomPassword.c_str());
    if (m_name && !m_roomName.empty()) m_name->SetText(m_roomName.c_str());
}

void CUIRoomManager::Notify(TNotifyUI& msg) {
    if (!msg.pSender) return;
    std::string name = msg.pSender->GetName().c_str();
    if (msg.sType == "click") OnClick(name);
    else if (msg.sType == "selectchanged") OnSelectChanged(name);
    else if (msg.sType == "setfocus") OnSetFocus(msg.pSender);
    else if (msg.sType == "killfocus") OnKillFocus(msg.pSender);
    else if (msg.sType == "textchanged" && m_error) m_error->SetText("");
}

void CUIRoomManager::OnClick(const std::string& name) {
    if (name == "CloseBTN" || name == "RoomManageCancelBTN") {
        CloseDialog(2);
    } else if (name == "AgencyBackStageBTN") {
        OpenAgentPage();
    } else if (name == "RoomManageOKBTN") {
        OnOK();
    } else if (name == "UploadRoomImgBTN") {
        UploadImage();
    } else if (name == "AddNoticeBTN") {
        AddNotice();
    } else if (name.size() == 10 && name.compare(0, 9, "NoticeBTN") == 0 && name[9] >= '1' && name[9] <= '5') {
        SelectNotice(name[9] - '0');
    } else if (name.size() == 13 && name.compare(0, 6, "Notice") == 0 && name.compare(7, 6, "DelBTN") == 0 &&
               name[6] >= '1' && name[6] <= '5') {
        DeleteNotice(name[6] - '0');
    }
}

void CUIRoomManager::OnSelectChanged(const std::string& name) {
    if (name == "RoomManageSetOption") {
        // Tab 0 holds the settings; the add button is shown only on the notice tab.
        if (m_tabs) m_tabs->SelectItem(0);
        if (m_addBtn) m_addBtn->SetVisible(false);
    } else if (name == "RoomManageNoticeOption") {
        if (m_tabs) m_tabs->SelectItem(1);
        if (m_addBtn) m_addBtn->SetVisible(true);
    }
}

void CUIRoomManager::OnSetFocus(CControlUI* c) {
    // Focus on an edit that still shows its hint clears it for typing.
    for (auto [edit, hint] : {std::pair{m_director, kDirectorHint}, {m_password, kPasswordHint}, {m_name, kNameHint}})
        if (c == edit && edit->GetText() == hint) edit->SetText("");
}

void CUIRoomManager::OnKillFocus(CControlUI* c) {
    // Leaving an empty edit puts its hint back; a non-empty director edit is also checked, with a
    // message box on failure.
    if (c == m_password || c == m_name) {
        auto* edit = static_cast<CEditUI*>(c);
        if (edit->GetText().IsEmpty()) edit->SetText(c == m_name ? kNameHint : kPasswordHint);
    } else if (c == m_director) {
        if (m_director->GetText().IsEmpty()) m_director->SetText(kDirectorHint);
        else ValidateAssistDirector(true);
    }
}

std::string CUIRoomManager::Value(CEditUI* edit, const char* placeholder) const {
    if (!edit) return std::string();
    std::string v = edit->GetText().c_str();
    return v == placeholder ? std::string() : v;
}

bool CUIRoomManager::FindUser(const std::string& text, RoomUserInfo& out) {
    // Text that strtoul cannot read gives 0 and fails. Otherwise the number is tried first as a
    // user id and then as a beauty id in this room.
    uint32_t id = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    return id != 0 && (store.GetRoomUser(m_room, id, out) || store.GetRoomUserByBeautyID(m_room, id, out));
}

bool CUIRoomManager::ValidateAssistDirector(bool tell) {
    RoomUserInfo user;
    const char* problem = nullptr;
    if (!FindUser(Value(m_director, kDirectorHint), user)) problem = "在房间没有找到相应的用户!";
    else if (user.role == kAssistDirectorRole) problem = "该用户已经是副室长!";
    if (problem && tell) {
        CRoomLoop loop(m_loopHost, m_hWnd);
        ShowZqMessageBox(m_hWnd, problem, "提示");
        // The dialog may have closed with its room under the box.
        if (loop.Alive() && m_director) m_director->SetFocus();
    }
    // True only when the user was found and does not yet hold role kAssistDirectorRole.
    return !problem;
}

void CUIRoomManager::SetError(const char* text) {
    if (m_error) m_error->SetText(text);
}

std::string CUIRoomManager::ErrorText() const {
    return m_error ? m_error->GetText().c_str() : std::string();
}

std::string CUIRoomManager::PictureUrl() const {
    // The address of the current picture is kept in the upload button's tooltip.
    return m_upload ? m_upload->GetToolTip().c_str() : std::string();
}

void CUIRoomManager::SetUploadLink(const char* text, const std::string& tooltip) {
    if (!m_upload) return;
    m_upload->SetText(text);
    m_upload->SetToolTip(tooltip.c_str());
}

void CUIRoomManager::ResetEditor() {
    if (m_text) m_text->SetText("");
    if (m_link) m_link->SetText("");
    if (m_fileLabel) m_fileLabel->SetText("");
    SetUploadLink(kUploadText, "");
}

void CUIRoomManager::ShowSlotButton(int slot) {
    // Slots are numbered from 1, so index slot - 1.
    const bool filled = !m_slots[slot - 1].empty();
    if (m_delBtn[slot - 1]) m_delBtn[slot - 1]->SetVisible(filled);
    if (m_slotBtn[slot - 1]) m_slotBtn[slot - 1]->SetText(ButtonText(m_slots[slot - 1]).c_str());
}

// Returns -1 when the notice is too long (the slot is left as it was), 0 when it encoded to an
// empty string (the slot is cleared), and 1 when the slot now holds a notice.
int CUIRoomManager::EncodeNotice(int slot) {
    RoomNoticeInfo n;
    n.text = m_text ? m_text->GetText().c_str() : "";
    n.link = m_link ? m_link->GetText().c_str() : "";
    n.picture = PictureUrl();
    std::string stored;
    if (!roompopups::EncodeRoomNotice(n, stored) || !Sendable(stored)) {
        // Longer than the stored form can hold: the slot keeps what it had.
        SetError("公告内容过长，请删减后再保存!");
        return -1;
    }
    m_slots[slot - 1] = stored;
    return stored.empty() ? 0 : 1;
}

bool CUIRoomManager::SaveCurrentNotice() {
    // Composing a new notice has no slot to save into yet.
    if (m_active == 0) return true;
    if (EncodeNotice(m_active) < 0) return false;
    ShowSlotButton(m_active);
    return true;
}

void CUIRoomManager::ShowNotice(int slot) {
    // The stored form is decoded back into text, link and picture address.
    RoomNoticeInfo n = roompopups::DecodeRoomNotice(m_slots[slot - 1]);
    if (m_text) m_text->SetText(n.text.c_str());
    if (m_link) m_link->SetText(n.link.c_str());
    if (!n.picture.empty()) {
        SetUploadLink(kReselectText, n.picture);
        std::string file = FileNamePart(n.picture);
        // The file label is set only when the address contains a separator; otherwise it is left
        // as it was.
        if (m_fileLabel && (n.picture.find('\\') != std::string::npos || n.picture.find('/') != std::string::npos))
            m_fileLabel->SetText(file.c_str());
    } else {
        SetUploadLink(kUploadText, "");
        if (m_fileLabel) m_fileLabel->SetText("");
    }
}

void CUIRoomManager::SelectNotice(int slot) {
    if (slot < 1 || slot > 5) return;
    // Clicking an empty slot does nothing, and a current notice that is too long to save keeps the
    // editor where it is.
    if (!SaveCurrentNotice() || m_slots[slot - 1].empty()) return;
    // The notice being composed is dropped for the selected one: so is the picture it was uploading.
    if (m_active == 0 && m_uploadSlot == 0) ForgetUpload();
    if (m_active && m_slotBtn[m_active - 1]) m_slotBtn[m_active - 1]->SetBkImage(kButtonImage);
    ShowNotice(slot);
    m_active = slot;
    if (m_slotBtn[slot - 1]) m_slotBtn[slot - 1]->SetBkImage(kActiveButtonImage);
    // ShowNotice has just set the link from the stored picture, so a running upload that belongs
    // to this slot shows as uploading again.
    if (m_task > 0 && m_uploadSlot == slot && m_upload) m_upload->SetText(kUploadingText);
}

void CUIRoomManager::DeleteNotice(int slot) {
    if (slot < 1 || slot > 5) return;
    // Its picture must not bring the notice back when the upload answers.
    if (m_uploadSlot == slot) ForgetUpload();
    // The slot empties, but m_active is unchanged, so a later save of the editor writes back into
    // this slot.
    m_slots[slot - 1].clear();
    // The notice being edited: its editor empties, its button stays the active one.
    if (m_active == slot) ResetEditor();
    ShowSlotButton(slot);
}

void CUIRoomManager::AddNotice() {
    const bool noText = !m_text || m_text->GetText().IsEmpty();
    if (noText && PictureUrl().empty()) {
        SetError("请添加要发送的房间公告内容!");
        return;
    }
    int slot = 0;
    // Counting down leaves the lowest empty slot: with slots 1 and 2 filled and 3 and 5 empty, the
    // notice goes to slot 3.
    for (int i = 5; i >= 1; --i)
        if (m_slots[i - 1].empty()) slot = i;
    if (slot == 0) {
        SetError("最多只允许添加5个房间公告!");
        return;
    }
    if (EncodeNotice(slot) < 0) return;  // the editor keeps the text
    ShowSlotButton(slot);
    if (m_active && m_slotBtn[m_active - 1]) m_slotBtn[m_active - 1]->SetBkImage(kButtonImage);
    m_active = 0;
    ResetEditor();
    // A running upload is rebound to the slot just filled, so its answer updates that stored
    // notice.
    if (m_task > 0) m_uploadSlot = slot;
}

void CUIRoomManager::UploadImage() {
    if (m_task > 0) {
        SetError("图片正在上传中...，请等待(一次只能上传一个图片)!");
        return;
    }
    std::string link = m_upload ? m_upload->GetText().c_str() : "";
    // A new choice is allowed only while the link offers upload or reselect.
    if (link.find("上传图片") == std::string::npos && link.find("重新选择") == std::string::npos) {
        if (link.find("图片上传中") != std::string::npos) SetError("图片正在上传中...，请等待!");
        return;
    }
    std::string path;
    std::error_code ec;
    // The chooser runs a loop of its own, so the loop guard is taken before it opens.
    CRoomLoop loop(m_loopHost, m_hWnd);
    if (!Chooser() || !Chooser()(m_hWnd, path) || path.empty() ||
        !std::filesystem::is_regular_file(Dir::ToNativePath(path), ec))
        return;
    if (!loop.Alive()) return;  // the dialog closed with its room under the chooser: no upload
    std::string url;
    if (IConfigManager* cfg = AfxGetConfigManager())
        cfg->GetString("ZqServerList", "UploadStreamServ", url, kDefaultUploadUrl);
    // A missing config manager, a missing entry or an empty value all fall back to the default
    // address.
    if (url.empty()) url = kDefaultUploadUrl;
    // A task id of 0 or less means the upload never started.
    int task = AfxGetHttpRequestMgr()->Upload(url.c_str(), this, path.c_str(), 0);
    if (task <= 0) {
        SetError("图片上传失败，请重试!");
        return;
    }
    m_task = task;
    // The upload belongs to what the editor shows: 0 for the notice being composed, otherwise the
    // active slot.
    m_uploadSlot = m_active;
    if (m_upload) m_upload->SetText(kUploadingText);
}

void CUIRoomManager::ForgetUpload() {
    if (m_task > 0) {
        int out = 0;
        AfxGetHttpRequestMgr()->StopTask(m_task, &out);  // its Stopped report is dropped by the task id
    }
    m_task = 0;
    m_uploadSlot = 0;
}

void CUIRoomManager::OnUploadResult(const UploadResult& r) {
    if (r.taskId != m_task) return;  // a stopped upload's late word
    // The upload's state is cleared before the result is applied, so a new upload can start
    // whatever the outcome.
    const int slot = m_uploadSlot;
    m_task = 0;
    m_uploadSlot = 0;
    // Example: an upload started for slot 2 and the user moved to slot 4, so slot is 2 and
    // m_active is 4; the answer then updates stored slot 2 without touching the editor.
    const bool shown = slot == 0 || slot == m_active;
    if (r.kind != UploadResult::kFinished) {
        // Nothing runs any more: the link must not say otherwise.
        if (shown && m_upload)
            m_upload->SetText(PictureUrl().compare(0, 5, "http:") == 0 ? kReselectText : kUploadText);
        return;
    }
    Json::Value root;
    // If parsing fails, root is not an object, stat is not an integer and ok is false.
    const bool parsed = JsonSafe::Parse(r.reply, root) && root.isObject();
    const Json::Value& stat = JsonSafe::Get(root, "stat");
    const bool ok = stat.isIntegral() && stat.asLargestInt() == 200;
    auto decoded = [&](const char* key) {
        std::string v = Text(root, key);
        // Each decoded value is limited to the 1024-byte buffer, terminator included.
        char buf[1024] = {0};
        UrlEncode::DecodeEx(v.c_str(), buf, sizeof buf);
        return std::string(buf);
    };
    if (ok) {
        std::string pic = decoded("pic");
        if (shown) {
            SetUploadLink(kReselectText, pic);
            std::string file = FileNamePart(pic);
            if (m_fileLabel && (pic.find('\\') != std::string::npos || pic.find('/') != std::string::npos))
                m_fileLabel->SetText(file.c_str());
        } else if (!pic.empty()) {
            // The picture of a notice already stored: its slot takes the new address.
            RoomNoticeInfo n = roompopups::DecodeRoomNotice(m_slots[slot - 1]);
            n.picture = pic;
            std::string stored;
            // Nothing is written if the slot was deleted meanwhile or if the new form would be too
            // long to send.
            if (!m_slots[slot - 1].empty() && roompopups::EncodeRoomNotice(n, stored) && Sendable(stored))
                m_slots[slot - 1] = stored;
        }
    } else if (shown) {
        // An unparsable reply shows a fixed failure text; a parsed reply that is not ok shows its
        // decoded "inf" member in both the link tooltip and the file label.
        std::string inf = parsed ? decoded("inf") : std::string("图片上传失败");
        SetUploadLink(kReselectText, inf);
        if (m_fileLabel) m_fileLabel->SetText(inf.c_str());
    }
}

void CUIRoomManager::Post(std::unique_ptr<UploadResult> r) {
    // m_postTo is read atomically because the destructor and OnFinalMessage clear it.
    HWND to = m_postTo.load();
    if (to) PostMessageOwned(to, WM_UPLOAD_RESULT, 0, std::move(r));  // a dead window frees it
}

void CUIRoomManager::HttpRequestOb_UploadStopped(int taskId) {
    std::printf("upload task is stopped\n");
    auto r = std::make_unique<UploadResult>();
    r->kind = UploadResult::kStopped;
    r->taskId = taskId;
    Post(std::move(r));
}

void CUIRoomManager::HttpRequestOb_UploadFinished(int taskId, char* data, int len) {
    std::printf("upload task finished\n");
    auto r = std::make_unique<UploadResult>();
    r->taskId = taskId;
    // The reply bytes are copied into the result before returning, and no data or a length of 0
    // leaves the reply empty.
    if (data && len > 0) r->reply.assign(data, size_t(len));
    Post(std::move(r));
}

void CUIRoomManager::HttpRequestOb_UploadFailed(int taskId, int errorCode) {
    std::printf("upload task failed, err=%d\n", errorCode);
    auto r = std::make_unique<UploadResult>();
    r->kind = UploadResult::kFailed;
    r->taskId = taskId;
    Post(std::move(r));
}

LRESULT CUIRoomManager::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM lParam, BOOL& bHandled) {
    // Custom messages other than WM_UPLOAD_RESULT are left unhandled.
    if (uMsg != WM_UPLOAD_RESULT) return 0;
    bHandled = TRUE;
    // Takes back the object that Post handed to the message, so it is freed however OnUploadResult
    // returns.
    std::unique_ptr<UploadResult> r(reinterpret_cast<UploadResult*>(lParam));
    if (r) OnUploadResult(*r);
    return 0;
}

bool CUIRoomManager::CommitNotices() {
    // A slot being edited is saved in place. A composed notice goes into the first empty slot, and
    // one with neither text nor picture is nothing to commit.
    if (m_active) return SaveCurrentNotice();
    const bool noText = !m_text || m_text->GetText().IsEmpty();
    if (noText && PictureUrl().empty()) return true;
    for (int i = 1; i <= 5; ++i)
        if (m_slots[i - 1].empty()) {
            if (EncodeNotice(i) < 0) return false;
            ShowSlotButton(i);
            return true;
        }
    return true;
}

void CUIRoomManager::UpdateRoomInfo() {
    bool changed = false;
    // Value drops the hints, so an edit still showing its hint counts as an empty name or
    // password.
    std::string name = Value(m_name, kNameHint), password = Value(m_password, kPasswordHint);
    if (name != m_roomName) {
        m_roomName = name;
        changed = true;
    }
    if (password != m_roomPassword) {
        m_roomPassword = password;
        changed = true;
    }
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    if (CRoomBaseInfo* info = store.LockRoom(m_room, 1)) {
        info->lock.AssertHeld();
        // Any slot differing from the store counts as a change; if the room is missing from the
        // store, only the name and password can trigger the request.
        for (int i = 0; i < 5; ++i) changed = changed || info->msg[i] != m_slots[i];
        store.UnlockRoom(m_room);
    }
    if (!changed) return;
    CGlobalDataApp& g = CGlobalDataApp::GetInstance();
    CZQUpdateRoomInfoMsg msg;
    msg.uid = g.GetUid();
    msg.sid = g.GetSid();
    msg.rid = int(m_room);
    msg.name = m_roomName;
    msg.pwd = m_roomPassword;
    for (int i = 0; i < 5; ++i) msg.msg[i] = m_slots[i];
    // The context fields carry the room, name and password along with the request.
    msg.ctxInt[0] = int(m_room);
    msg.ctxText[0] = m_roomName;
    msg.ctxText[1] = m_roomPassword;
    CMsgClientThread::GetInstance().PostRequest(&msg);
}

void CUIRoomManager::AppointAssistDirector() {
    std::string text = Value(m_director, kDirectorHint);
    RoomUserInfo user;
    // An empty, unknown or already appointed user is skipped without a message; the check with a
    // message happens when the edit loses focus.
    if (text.empty() || !FindUser(text, user) || user.role == kAssistDirectorRole) return;
    CGlobalDataApp& g = CGlobalDataApp::GetInstance();
    CZQOpRoomUserRoleMsg msg;
    msg.uid = g.GetUid();
    msg.sid = g.GetSid();
    msg.rid = int(m_room);
    msg.tid = int(user.uid);
    msg.optype = 1;
    msg.roletype = int(kAssistDirectorRole);
    msg.ctxInt[0] = int(m_room);
    msg.ctxInt[1] = int(user.uid);
    CMsgClientThread::GetInstance().PostRequest(&msg);
}

void CUIRoomManager::OnOK() {
    // A running upload must be stopped, after the user agrees, before the notices are committed.
    if (m_task > 0) {
        CRoomLoop loop(m_loopHost, m_hWnd);
        CSoftCloseTipDlg tip("图片正在上传，是否停止上传图片？", "是", "否");
        // If the question box cannot be created, the dialog stays open and the upload keeps
        // running.
        if (!m_hWnd || !tip.Create(m_hWnd, "SoftCloseTipDlg", UI_WS_POPUP, 0, 0, 0, 300, 150)) return;
        tip.CenterWindow();
        UINT answer = Runner()(tip);
        // The question ran a loop: the dialog may be gone, and the upload may have ended meanwhile.
        if (!loop.Alive() || answer != 1) return;
        ForgetUpload();
    }
    bool full = true;
    // Example: with all five slots filled and a new notice being composed, OK is refused even if
    // the editor is empty.
    for (const std::string& s : m_slots) full = full && !s.empty();
    if (m_active == 0 && full) {
        SetError("最多只允许添加5个房间公告!");
        return;
    }
    if (!CommitNotices()) return;  // a notice too long to store: the dialog stays with it
    UpdateRoomInfo();
    AppointAssistDirector();
    // Close code 1 means the changes were sent.
    CloseDialog(1);
}

void CUIRoomManager::OpenAgentPage() {
    CGlobalDataApp& g = CGlobalDataApp::GetInstance();
    uint32_t tm = 0;
    std::string token;
    // tm and token are filled by MakeWebLoginToken and passed in the login address.
    g.MakeWebLoginToken(tm, token);
    std::string web = WebSiteRoot();
    if (web.empty()) return;
    // The agent page address is URL-encoded because it travels as the url query parameter.
    std::string target = UrlEncode::Encode(web + "/ZeqaShow/lb/goAgent");
    std::string url = web + StringUtility::Format("/ZeqaShow/openWebWithLogin?uid=%u&sid=%u&tm=%u&token=%s&url=%s",
                                                  g.GetUid(), g.GetSid(), tm, token.c_str(), target.c_str());
    webview::OpenInDefaultBrowser(url);
}

void CUIRoomManager::CloseDialog(int code) {
    m_closeCode = code;
    // The window is only hidden, so it can be shown again for the room.
    if (m_hWnd) ShowWindow(false, false);
}

LRESULT CUIRoomManager::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // A system close hides the window and leaves m_closeCode as it was.
    bHandled = TRUE;
    ShowWindow(false, false);
    return 0;
}
