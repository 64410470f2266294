/*
 * Builds and runs the modal install question. AskInstallConsent sets the question text, creates
 * the window from its zipped skin and records it as the showing box for the length of its modal
 * loop. It then turns the loop's result into an InstallConsent value.
 */
#include "UpdateTipDlg.h"

#include "UIBackendGtk.h"
#include "UpdaterEnv.h"
#include "Win32.h"
#include "ZqLib.h"
#include "ZqLog.h"

using namespace DuiLib;

namespace {
// Set only while AskInstallConsent runs a box's modal loop.
CUpdateTipDlg* g_showing = nullptr;  // UI thread

// A name or version from the update service, cut to a readable length on a whole character.
std::string Shown(const std::string& text) {
    constexpr size_t kMax = 80;
    size_t cut = Charset::GbkSafeCut(text.data(), text.size(), kMax);
    // When the cut falls short of the whole text, the kept head gets "..." appended; shorter text
    // comes back unchanged.
    return cut < text.size() ? text.substr(0, cut) + "..." : text;
}
}  // namespace

DUI_BEGIN_MESSAGE_MAP(CUpdateTipDlg, WindowImplBase)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, CUpdateTipDlg::OnBtnClickMsg)
DUI_END_MESSAGE_MAP()

CUpdateTipDlg::~CUpdateTipDlg() {
    // Clears the pointer if this box is destroyed while still registered, so Showing never returns
    // a dead box.
    if (g_showing == this) g_showing = nullptr;
}

CUpdateTipDlg* CUpdateTipDlg::Showing() {
    return g_showing;
}

void CUpdateTipDlg::InitWindow() {
    if (!m_question.empty()) {
        CControlUI* c = m_PaintManager.FindControl("UpdateTipLabel");
        // A missing label, or a control that is not a label, leaves the skin's own text.
        if (auto* label = c ? static_cast<CLabelUI*>(c->GetInterface("Label")) : nullptr) {
            label->SetShowHtml(false);  // the name and version come from the update service
            label->SetText(m_question.c_str());
        }
    }
    CenterWindow();
}

void CUpdateTipDlg::OnBtnClickMsg(TNotifyUI& msg) {
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == "ApplyBTN") Close(1);
    else if (name == "UpdateTipCloseBTN" || name == "CancelBTN") Close(2);
}

// Enter answers like the install button and Escape like cancel; other keys go unhandled.
LRESULT CUpdateTipDlg::ResponseDefaultKeyEvent(WPARAM wParam) {
    if (wParam == VK_RETURN) {
        Close(1);
        return TRUE;
    }
    if (wParam == VK_ESCAPE) {
        Close(2);
        return TRUE;
    }
    return FALSE;
}

int AskInstallConsent(const std::string& file, const std::string& version) {
    if (!Win32Init() || !UIBackendGtkInit()) {
        TRENBY_LOG(2, "AskInstallConsent", "no display for the update box");
        return kConsentNoBox;
    }
    CUpdateTipDlg dlg;
    dlg.SetQuestion(StringUtility::Format("新版本 %s 已经下载完成：\n%s\n是否现在安装？", Shown(version).c_str(),
                                          Shown(file).c_str()));
    RECT rc{0, 0, 0, 0};
    // Without its skin the box would have no buttons to answer with.
    if (!dlg.Create(nullptr, "升级提示", 0x96C80000, 0, rc) || !dlg.m_PaintManager.FindControl("ApplyBTN") ||
        !dlg.m_PaintManager.FindControl("CancelBTN")) {
        TRENBY_LOG(2, "AskInstallConsent", "the update box could not be made");
        if (::IsWindow(dlg.GetHWND())) ::DestroyWindow(dlg.GetHWND());
        return kConsentNoBox;
    }
    dlg.CenterWindow();
    // The previous box is restored afterwards, so nested calls leave Showing correct.
    CUpdateTipDlg* outer = g_showing;
    g_showing = &dlg;
    int result = static_cast<int>(dlg.ShowModal());
    g_showing = outer;
    HWND h = dlg.GetHWND();
    if (::IsWindow(h)) ::DestroyWindow(h);
    if (result == 1) return kConsentYes;
    // Any other close code, including 2 from the buttons or Escape, counts as later.
    return result == ::CModalLoop::kQuit ? kConsentUnanswered : kConsentLater;
}
