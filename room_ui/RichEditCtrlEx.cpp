/*
 * Wraps the chat input's rich edit. It handles the default character format, a font dialog run
 * inside a room modal loop, emoticon insertion, conversion of the content to GBK text with a
 * "[:id]" code for each image and word filtering of the text runs, and a copy/cut/paste context
 * menu. The dialog and the menu both end by checking the loop before acting, because the input's
 * window may have gone while they were open.
 */
#include "RichEditCtrlEx.h"

#include <cstdio>

#include "ChatHtml.h"
#include "FontDialogGtk.h"
#include "GlobalData.h"
#include "IDataHalvec.h"
#include "UIMenu.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqMusicCore.h"

namespace roomui {
using namespace DuiLib;

ChatFontFormat ToChatFont(const richedit::CharFormat& cf) {
    ChatFontFormat f;
    f.effects = int(cf.effects);
    f.fontSize = cf.heightTwips;
    f.fontColor = int(cf.color);
    f.charSet = cf.charset;
    // The face name is converted to GBK into the fixed-size buffer of the chat format.
    Charset::GbkCopy(f.faceName, sizeof f.faceName, cf.face);
    return f;
}

namespace {
IDataHalvec* Halvec() {
    IDataManager* dm = AfxGetDataManager();
    // "modHalvec" is always the catalogue plug-in's data interface.
    return dm ? static_cast<IDataHalvec*>(dm->GetModule(HALVEC_MODULE_NAME)) : nullptr;
}

std::u16string FilterRun(const std::u16string& run) {
    if (run.empty()) return run;
    IDataHalvec* h = Halvec();
    // Without the module the run passes unfiltered.
    if (!h) return run;
    std::u16string out;
    h->FilterWords(run, out);
    return out;
}

// The session of one font-dialog run; the dialog's WM_DISMISS_POPUP reaches it through the modal stack.
class Session : public FontDialogSession {
public:
    explicit Session(CRoomLoop& loop) : m_loop(loop) {}
    // Joining the dialog's window lets the room loop track and dismiss it.
    void Opened(HWND dialog) override { m_loop.Join(dialog); }
    bool Dismissed() const override { return m_dismissed; }
    void Dismiss() override { m_dismissed = true; }

private:
    CRoomLoop& m_loop;
    bool m_dismissed = false;
};
}  // namespace

std::string ComposeContentText(const richedit::RichEditModel& content,
                               const std::function<std::u16string(const std::u16string&)>& filter) {
    const std::u16string& text = content.GetText();
    std::u16string out;
    size_t start = 0;
    for (const auto& o : content.Objects()) {
        if (o.classTag != richedit::kImageObjectClass) continue;
        // Objects before the current start or past the text are skipped, so out-of-order or stale
        // objects produce no code.
        size_t cp = (size_t)o.pos;
        if (cp < start || cp >= text.size()) continue;
        // Each run is filtered on its own, so a filtered word cannot span an image. Objects of
        // other classes stay in the runs as their placeholder characters.
        out += filter(text.substr(start, cp - start));
        char code[32];
        snprintf(code, sizeof(code), "[:%d]", (int)o.user);
        for (const char* p = code; *p; ++p) out += (char16_t)*p;
        // Text "ab", an image with user 5, then "c" gives filter("ab") + "[:5]" + filter("c"); the
        // object's own character is dropped.
        start = cp + 1;
    }
    if (start < text.size()) out += filter(text.substr(start));
    return Charset::Utf16ToGbk(out);
}

CRichEditCtrlEx::CRichEditCtrlEx() {
    m_edit.OnContextMenu = [this](POINT pt) { ShowContextMenu(pt); };
}

CRichEditCtrlEx::~CRichEditCtrlEx() = default;

bool CRichEditCtrlEx::Create(HWND parent, int x, int y, int width, int height, IRoomModalHost* owner, int id) {
    if (!m_edit.Create(parent, RECT{x, y, x + width, y + height})) return false;
    // The stored format becomes the default at once, so typed text uses it from the first
    // character.
    m_edit.SetBackgroundColor(0xFFFFFF);
    m_edit.SetDefaultCharFormat(m_format);
    m_owner = owner;
    m_id = id;
    m_parent = parent;
    return true;
}

void CRichEditCtrlEx::SetCharFormat(const richedit::CharFormat& cf) {
    m_format.effects = cf.effects;
    m_format.heightTwips = cf.heightTwips;
    m_format.color = cf.color;
    m_format.charset = cf.charset;
    m_format.face = richedit::CutFaceName(cf.face);
    m_edit.SetDefaultCharFormat(m_format);
}

int CRichEditCtrlEx::ChooseCharFormat(richedit::CharFormat* out) {
    CGtkFontDialog desktop(m_edit.NativeWidget());
    // A dialog set from outside wins; the desktop dialog is used only for a native widget;
    // otherwise 0 is returned.
    IFontDialog* dialog = m_dialog ? m_dialog : m_edit.IsNative() ? &desktop : nullptr;
    if (!dialog) return 0;
    FontChoice fc;
    fc.face = m_format.face;
    // Twips are twentieths of a point, so 240 twips (12 pt) are 120 tenths.
    fc.pointTenths = m_format.heightTwips / 2;
    fc.color = m_format.color;
    fc.weight = (m_format.effects & 1) ? 700 : 400;
    fc.italic = m_format.effects & 2;
    fc.underline = m_format.effects & 4;
    fc.strikeOut = m_format.effects & 8;
    fc.charset = m_format.charset;
    CRoomLoop loop(m_owner, m_parent);
    Session session(loop);
    const int r = dialog->Choose(m_parent, fc, session);
    // The loop is left before its state is read, whatever the dialog returned.
    loop.Leave();
    // The input's window closed (or another room opened) under the dialog: nothing more is done for it.
    if (!loop.Alive()) return -2;
    if (session.Dismissed()) {
        loop.ContinueCancel();
        return -2;
    }
    if (r != 1) return 0;
    // Only 12 to 28 points are accepted; anything else shows a tip asking for a size in that range
    // and keeps the old format.
    if (fc.pointTenths < 120 || fc.pointTenths > 280) {
        if (m_owner) m_owner->AppendOwnViewHtml(BuildTipHtml("请您设置12到28之间的字号"));
        return 0;
    }
    m_format.face = richedit::CutFaceName(fc.face);
    m_format.color = fc.color;
    // Fractional points are dropped: 145 tenths become 14 pt, which is 280 twips.
    m_format.heightTwips = (fc.pointTenths / 10) * 20;
    m_format.charset = fc.charset;
    m_format.effects =
        (fc.weight > 699 ? 1u : 0u) | (fc.italic ? 2u : 0u) | (fc.underline ? 4u : 0u) | (fc.strikeOut ? 8u : 0u);
    m_edit.SetDefaultCharFormat(m_format);
    if (out) *out = m_format;
    return 1;
}

bool CRichEditCtrlEx::InsertImage(const std::string& path, int id) {
    if (!m_edit.InsertImage(path, id)) {
        PJ_Log("RoomUI.txt", 2, "CRichEditCtrlEx::InsertImage", "richedit插入表情失败: %s", path.c_str());
        return false;
    }
    return true;
}

int CRichEditCtrlEx::GetContentText(std::string& out) {
    // Returns -1 before Create, 0 for empty content, else the GBK byte length.
    if (!m_edit.IsCreated()) return -1;
    const richedit::RichEditModel& content = m_edit.Content();
    if (content.IsEmpty()) return 0;
    out = ComposeContentText(content, FilterRun);
    return (int)out.size();
}

void CRichEditCtrlEx::ClearContent() {
    m_edit.SelectAll();
    m_edit.ClearSelection();
}

void CRichEditCtrlEx::ShowContextMenu(POINT pt) {
    CRoomLoop loop(m_owner, m_parent);
    int r;
    // A set RunMenu replaces the built-in three-item menu and must return the same codes.
    if (RunMenu) {
        r = RunMenu(pt, m_owner);
    } else {
        CZqMenuUI menu;
        menu.SetMenuItem({ZqMenuItem("复制", 0), ZqMenuItem("剪切", 1), ZqMenuItem("粘贴", 2)});
        loop.Join(menu.CreateMenu(CPoint{pt.x, pt.y}, m_parent));
        r = menu.PopupMenuNoCreate();
        loop.Leave();
    }
    // The input's window may have closed under the menu (the object outlives the loop, its widget not), or
    // another room opened.
    if (!loop.Alive()) return;
    switch (r) {
    case 0:
        m_edit.Copy();
        break;
    case 1:
        m_edit.Cut();
        break;
    case 2:
        m_edit.Paste();
        break;
    // -2 means the menu was cancelled through the loop; the cancel is passed on, and any other
    // value does nothing.
    case -2:
        loop.ContinueCancel();
        break;
    default:
        break;
    }
}

}  // namespace roomui
