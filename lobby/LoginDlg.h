// The login dialog: account, guest or (later) another platform's web login; keeps the last ten accounts in
// the configuration; closes with 1 once the process state holds a signed-in user, 2 when cancelled.
//
// Threads: everything runs on the UI thread except OnZQMessageNotify (the request worker), which only writes
// the process state and posts WM_LOGIN_DONE / WM_LOGIN_FAILED (the text as a heap std::string in lParam), and
// the save after a login (a worker of the dialog's: the secret store may show its unlock prompt), which posts
// kMsgAccountSaved.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ForceUpdateTipDlg.h"
#include "MsgClientThread.h"
#include "TrayIcon.h"
#include "Win32Sync.h"
#include "ZqWindowBase.h"

// One saved account of the configuration section "UserInfo".
struct SavedAccount {
    std::string name;
    std::string password;
    bool autoLogin = false;
    bool remember = false;
    int loginType = 2;
    bool fromStore = false;  // the password came from the secret store (not compared)
    bool operator==(const SavedAccount& o) const {
        return name == o.name && password == o.password && autoLogin == o.autoLogin && remember == o.remember &&
               loginType == o.loginType;
    }
};

// Reads at most ten accounts from the disk (another copy may have saved since), stopping at the first missing
// name; a stored password that is not Base64 or does not fit 255 bytes reads as empty. Remembered passwords
// come from the secret store in one call (one unlock prompt at most); one left in the settings file moves
// into the store.
std::vector<SavedAccount> ReadSavedAccounts();
namespace zqconfig {
class SecretSession;
}

// Puts `current` first in the list on disk (dropping an older record of the same name), in one save under
// the file lock so that another copy's accounts stay, and keeps ten. A password is kept only for an account
// that remembers it: in the secret store (not again when it came from there), in the settings file only
// where no store answers at all; a store that refuses leaves it not remembered. The secrets of the accounts
// that fall off the list, and of one not remembered (also of one the store refused), are cleared. False when
// a password to remember was not kept (the store refused it, or `store` was stopped meanwhile: then nothing is
// saved). Any thread; the calls of `store` block it.
bool WriteSavedAccounts(const SavedAccount& current, zqconfig::SecretSession& store);
bool WriteSavedAccounts(const SavedAccount& current);

class CLoginDlg : public CZqWindowImplBase, public CZQEventListener {
public:
    enum { kModeNormal = 0, kModeAutoLogin = 1, kModeGuest = 2, kModeTray = 3 };
    enum { kTimerLogin = 12 };
    enum { kFailLogin = 1, kFailMyInfo = 3, kFailGuest = 5 };
    // The save after a login is done: wParam 1 when the password was kept as asked, 0 when the store refused it.
    static constexpr UINT kMsgAccountSaved = WM_USER + 1021;

    CLoginDlg(HWND owner, int mode);
    ~CLoginDlg() override;
    const char* GetWindowClassName() const override { return "LoginDlg"; }
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void OnZQMessageNotify(CZQMessage* msg, CZQEventSource* source) override;

    void SetRegisterFirst(bool on) { m_bRegisterFirst = on; }
    const std::vector<SavedAccount>& GetSavedAccounts() const { return m_accounts; }
    void GetUserConfigData();
    // Saves the account of the login that succeeded (on a worker); the dialog closes with 1 once it is saved.
    void SaveUserConfigData();
    void Logout();

    virtual void OnTimer(DuiLib::TNotifyUI& msg);
    void OnBtnClickMsg(DuiLib::TNotifyUI& msg);
    void OnEnterKeyDownMsg(DuiLib::TNotifyUI& msg);
    void OnItemSelChgMsg(DuiLib::TNotifyUI& msg);
    void OnTextChangedMsg(DuiLib::TNotifyUI& msg);
    void OnSelectChangeMsg(DuiLib::TNotifyUI& msg);

    void OnBtnClickLogin();
    void OnBtnClickAnonyUserLogin();
    // Another platform's sign-in page ("qq", "weibo"); on success the account details are asked for.
    void OnBtnClickLoginThirdPart(const std::string& typeName, const char* title);
    // The registration dialog; with the register-first flag, a registration that does not end with 1 closes
    // this dialog with 2.
    void OnBtnClickRegister();
    // Opens the user service's password page for the typed name in the desktop's browser.
    void OnBtnClickForgotPW();
    const CTrayIcon& GetTrayIcon() const { return m_trayIcon; }

protected:
    DUI_DECLARE_MESSAGE_MAP()
    DuiLib::CDuiString GetSkinFile() override { return "LoginSkin.xml"; }
    // Runs a created dialog modally (replaced by tests).
    virtual UINT RunModal(DuiLib::WindowImplBase& dlg) { return dlg.ShowModal(); }

private:
    void BindControls();
    void InitUserInfoOnUI();
    void ChgUserLoginInfo(int index);
    void FillFromAccount(const SavedAccount& a);
    void ClearTips();
    void ShowLoginError(int kind, std::unique_ptr<std::string> text);
    void OnTrayNotify(LPARAM mouseMsg);
    void ShowFromTray();
    void OnForceUpdate(bool start);
    bool LoginEnabled() const;
    // A login (account, guest or another platform's) is under way: the others wait for its answer.
    void SetLoggingIn(bool on);
    // The save has ended: says so once when the password was not kept, then closes with 1.
    void OnAccountSaved(bool kept);

    HWND m_hOwner;
    int m_nMode;
    bool m_bRegisterFirst = false;
    bool m_bHoldsMainWndProperty = false;
    bool m_bHideOnShow = false;
    bool m_bLoggingIn = false;
    std::vector<SavedAccount> m_accounts;
    SavedAccount m_pending;  // the account of the login request under way
    // Sequence number of the login, guest or account-details request whose answer the dialog waits for (0:
    // none). Set on the UI thread before the request goes; taken by the worker with its answer.
    std::atomic<int> m_requestSeq{0};
    DuiLib::CButtonUI* m_pLoginBtn = nullptr;
    DuiLib::CButtonUI* m_pGuestBtn = nullptr;
    DuiLib::CEditUI* m_pNameEdit = nullptr;
    DuiLib::CEditUI* m_pPwdEdit = nullptr;
    DuiLib::CCheckBoxUI* m_pAutoLogin = nullptr;
    DuiLib::CCheckBoxUI* m_pKeepPW = nullptr;
    DuiLib::CComboUI* m_pNameCombo = nullptr;
    DuiLib::CLabelUI* m_pNameTips = nullptr;
    DuiLib::CLabelUI* m_pPwdTips = nullptr;
    std::unique_ptr<CForceUpdateTipDlg> m_pForceUpdate;
    CTrayIcon m_trayIcon;
    // The save after a login: its store (stopped when the window goes) and its worker (joined first).
    std::unique_ptr<zqconfig::SecretSession> m_saveStore;
    CThread m_saver;
};
