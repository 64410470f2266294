// The update box: a modal dialog that names the downloaded installer and its version, with "install now" (1)
// and "later" (2). UI thread of the process that shows it.
#pragma once

#include <UIlib.h>

#include <string>

class CUpdateTipDlg : public DuiLib::WindowImplBase {
public:
    ~CUpdateTipDlg() override;
    const char* GetWindowClassName() const override { return "UpdateTipDlg"; }
    void InitWindow() override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

    void OnBtnClickMsg(DuiLib::TNotifyUI& msg);
    // The question, shown as plain text (set before Create).
    void SetQuestion(const std::string& text) { m_question = text; }

    // The box shown modally right now, or null (the tests that answer it find it here). UI thread.
    static CUpdateTipDlg* Showing();

protected:
    DUI_DECLARE_MESSAGE_MAP()
    DuiLib::CDuiString GetSkinFolder() override { return "skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return "UpdateTipSkin.xml"; }
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIP; }
    DuiLib::CDuiString GetZIPFileName() const override { return "VarnetSkin.zip"; }

private:
    friend int AskInstallConsent(const std::string& file, const std::string& version);
    std::string m_question;
};

// The user's answer to the update box.
enum InstallConsent {
    kConsentUnanswered = -1,  // the box ended by a quit of the loop (the program is ending)
    kConsentNoBox = 0,        // no display, or the box could not be made
    kConsentYes = 1,
    kConsentLater = 2,
};

// Asks whether the installer `file` (a plain name) of version `version` may run now. Opens the window runtime
// and the display on the calling thread when they are not yet open.
int AskInstallConsent(const std::string& file, const std::string& version);
