/*
 * Keeps the login dialog's list of recent accounts and runs the dialog itself. ReadSavedAccounts
 * and WriteSavedAccounts convert between SavedAccount records and the numbered keys of the
 * "UserInfo" settings section, and keep remembered passwords in a secret-store session rather than
 * in the file. CLoginDlg reads the list when it is constructed and fills its controls from it. It
 * sends login, guest or account-details requests through the message client thread, whose callback
 * only updates the process state and posts a window message. The UI thread then shows the failure,
 * or saves the account on a worker and closes with 1 once kMsgAccountSaved arrives. m_requestSeq
 * ties each request to the single reply that is accepted for it.
 */
#include "LoginDlg.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "GlobalData.h"
#include "LobbyMessages.h"
#include "LobbyWindowProps.h"
#include "ZQCommands.h"
#include "SecretStore.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqMessageBox.h"
#include "ZqModConfig.h"
#include "WebLoginDlgs.h"
#include "WebView.h"

using namespace DuiLib;

namespace {
// Log file that every PJ_Log call of this file writes to.
const char kLog[] = "VarnetFrame.txt";
// Cap on the saved list. Parsing reads one record more than this, so a longer list found on disk
// is trimmed back when it is written.
const int kMaxAccounts = 10;
const char kDefaultUserService[] = "http://127.0.0.1";  // the user service when the configuration names none
// Delay before an automatic login clicks the login button. It runs through a paint-manager timer
// on the button, so the window is up and painted first.
const UINT kLoginTimerMs = 500;
// Private message that opens registration after InitWindow returns. It sits next to
// kMsgAccountSaved (WM_USER + 1021) and must not collide with it.
const UINT WM_REGISTER_FIRST = WM_USER + 1020;
const char kPasswordNotKept[] = "密码没有保存，下次登录需要重新输入。";

template <class T>
T* Find(CPaintManagerUI& pm, const char* name, const char* iface) {
    // A missing control, or one that does not expose `iface`, yields null. Every member bound this
    // way is therefore checked before use.
    CControlUI* c = pm.FindControl(name);
    return c ? static_cast<T*>(c->GetInterface(iface)) : nullptr;
}

void SetTip(CLabelUI* label, const char* text) {
    if (label) label->SetText(text);
}
}  // namespace

// ---- saved accounts

namespace {

// Each account i is stored as five keys: UserName, PassWord, AutoLogin, RemPW and LogInType, each
// suffixed with i.
const char kSection[] = "UserInfo";
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Getter = std::function<bool(const std::string& key, std::string& value)>;

// The items of this installation in the secret store.
std::unique_ptr<zqconfig::SecretSession> SecretStore() {
    // Each call opens a fresh session. Callers own it and keep it alive for as long as they use
    // it.
    return std::make_unique<zqconfig::SecretSession>(Dir::GetZqPath(107));
}

// A flag as the configuration reads one ("1", "true", "yes", "on"; a missing one is false).
bool ReadFlag(const Getter& get, const std::string& key) {
    std::string v;
    if (!get(key, v)) return false;
    // Leading spaces and tabs are skipped. Then the value is true if it parses as a non-zero
    // integer or starts with true, yes or on in any case. Example: " 2" gives atoi 2, so true;
    // "off" gives atoi 0 and matches none of the words, so false.
    const char* t = v.c_str() + strspn(v.c_str(), " \t");
    return std::atoi(t) != 0 || strncasecmp(t, "true", 4) == 0 || strncasecmp(t, "yes", 3) == 0 ||
           strncasecmp(t, "on", 2) == 0;
}

// The records as the settings file keeps them (a password only where no store took it), up to `max`.
std::vector<SavedAccount> ParseAccounts(const Getter& get, int max) {
    std::vector<SavedAccount> list;
    // Numbering must be contiguous: the first index with no UserName key ends the list, so later
    // records are not read.
    for (int i = 0; i < max; ++i) {
        SavedAccount a;
        if (!get(StringUtility::Format("UserName%d", i), a.name)) break;
        std::string stored;
        get(StringUtility::Format("PassWord%d", i), stored);
        char buf[256];
        // A missing or empty PassWord key leaves n at 0 and the password empty. Only a positive
        // decoded length is kept.
        int n = stored.empty() ? 0 : Base64::Base64Decode(stored.c_str(), buf, sizeof buf);
        if (n > 0) a.password.assign(buf, (size_t)n);
        a.autoLogin = ReadFlag(get, StringUtility::Format("AutoLogin%d", i));
        a.remember = ReadFlag(get, StringUtility::Format("RemPW%d", i));
        std::string type;
        // Without a LogInType key, loginType keeps the SavedAccount default.
        if (get(StringUtility::Format("LogInType%d", i), type)) a.loginType = std::atoi(type.c_str());
        list.push_back(std::move(a));
    }
    return list;
}

Getter PairGetter(const Pairs& pairs) {
    // The lambda captures `pairs` by reference, so it must not outlive the vector. Keys match
    // case-insensitively, and the first match wins.
    return [&pairs](const std::string& key, std::string& value) {
        for (const auto& [k, v] : pairs) {
            if (strcasecmp(k.c_str(), key.c_str()) != 0) continue;
            value = v;
            return true;
        }
        return false;
    };
}

Pairs WriteAccounts(const std::vector<SavedAccount>& list) {
    Pairs pairs;
    // Records are renumbered from 0 in list order, so gaps or duplicates on disk disappear. The
    // caller replaces the whole section with this result, so only these five keys per account
    // remain in it.
    for (size_t i = 0; i < list.size(); ++i) {
        const SavedAccount& a = list[i];
        const int n = (int)i;
        pairs.emplace_back(StringUtility::Format("UserName%d", n), a.name);
        pairs.emplace_back(StringUtility::Format("PassWord%d", n),
                           a.password.empty() ? "" : Base64::Base64Encode(a.password.data(), (int)a.password.size()));
        pairs.emplace_back(StringUtility::Format("AutoLogin%d", n), a.autoLogin ? "1" : "0");
        pairs.emplace_back(StringUtility::Format("RemPW%d", n), a.remember ? "1" : "0");
        pairs.emplace_back(StringUtility::Format("LogInType%d", n), std::to_string(a.loginType));
    }
    return pairs;
}

}  // namespace

std::vector<SavedAccount> ReadSavedAccounts() {
    IConfigManager* cfg = AfxGetConfigManager();
    // Reloads from disk so that a save made by another running copy since start-up is seen.
    cfg->Reload();
    std::vector<SavedAccount> list = ParseAccounts(
        [cfg](const std::string& k, std::string& v) { return cfg->GetString(kSection, k.c_str(), v); }, kMaxAccounts);
    std::unique_ptr<zqconfig::SecretSession> session = SecretStore();
    zqconfig::SecretSession& store = *session;
    std::map<std::string, std::string> secrets;
    bool loaded = false, leftInFile = false;
    std::vector<std::string> moved;
    std::set<std::string> remembered;
    // The store is asked only for the names that remember their password.
    for (const SavedAccount& a : list)
        if (a.remember) remembered.insert(a.name);
    for (SavedAccount& a : list) {
        // Decides each record by where its password currently is. A file password that is not
        // remembered is dropped. A remembered file password moves into the store. A remembered
        // record with no file password is filled from the store.
        if (!a.password.empty() && !a.remember) {
            moved.push_back(a.name);  // not to be kept at all
            a.password.clear();
        } else if (!a.password.empty()) {
            // Kept in the settings file by an earlier run or for want of a store: moved into the store.
            if (a.remember && store.Store(a.name, a.password) == zqconfig::SecretAnswer::Ok) {
                moved.push_back(a.name);
                a.fromStore = true;
            } else {
                // The store did not take it: the password stays in this record and in the file.
                leftInFile = true;
            }
        } else if (a.remember) {
            // LoadAll runs at most once per read, however many records need it, so the user sees
            // at most one unlock prompt.
            if (!loaded) store.LoadAll(secrets, remembered);  // once: a refusal is not asked again
            loaded = true;
            auto it = secrets.find(a.name);
            if (it != secrets.end()) {
                a.password = it->second;
                a.fromStore = true;
            }
        }
    }
    // The moved passwords (and any of an account that does not remember it) leave the file; one that stays
    // there is written again, so that the file gets the owner-only mode.
    if (!moved.empty() || leftInFile) {
        // The section is parsed again inside EditSection, not taken from `list`, so records saved
        // meanwhile by another copy are kept. Passwords are cleared by name.
        cfg->EditSection(kSection, [&](Pairs& pairs) {
            std::vector<SavedAccount> disk = ParseAccounts(PairGetter(pairs), kMaxAccounts + 1);
            for (SavedAccount& a : disk)
                if (std::find(moved.begin(), moved.end(), a.name) != moved.end()) a.password.clear();
            pairs = WriteAccounts(disk);
        });
    }
    return list;
}

bool WriteSavedAccounts(const SavedAccount& current) {
    // Uses a session of its own and blocks the calling thread for any store prompt.
    return WriteSavedAccounts(current, *SecretStore());
}

bool WriteSavedAccounts(const SavedAccount& current, zqconfig::SecretSession& store) {
    // The file copy never carries a store password. fromStore is reset because it describes only
    // the in-memory record.
    SavedAccount record = current;  // as the settings file keeps it
    record.password.clear();
    record.fromStore = false;
    bool kept = true;
    // A password that came from the store, or one that is not remembered, is not written to the
    // store. In those cases kept stays true.
    if (current.remember && !current.password.empty() && !current.fromStore) {
        switch (store.Store(current.name, current.password)) {
        case zqconfig::SecretAnswer::Ok:
            break;
        case zqconfig::SecretAnswer::NoStore:  // the settings file, which only its owner may read
            record.password = current.password;
            break;
        case zqconfig::SecretAnswer::Refused:
            // A stopped session returns before EditSection, so the file and the store keep their
            // old state.
            if (store.Stopped()) return false;  // given up (the dialog went): nothing changes
            PJ_Log(kLog, LOG_INFO, "WriteSavedAccounts", "密码库拒绝保存, 不记住账号 %s 的密码", current.name.c_str());
            // A refused password cannot be filled in later, so both flags are saved as off.
            record.remember = record.autoLogin = false;
            kept = false;
            break;
        }
    }
    std::vector<std::string> dropped;
    const bool saved = AfxGetConfigManager()->EditSection(kSection, [&](Pairs& pairs) {
        // What is on disk now: another copy's accounts stay. One more than is read: an older run wrote eleven.
        std::vector<SavedAccount> list = ParseAccounts(PairGetter(pairs), kMaxAccounts + 1);
        // Example: the disk holds A, B, C and the current account is B. The list becomes B, A, C.
        // With eleven names on disk and the current name new, twelve entries result and the last
        // two are popped.
        std::erase_if(list, [&](const SavedAccount& a) { return a.name == record.name; });
        list.insert(list.begin(), record);
        // Cleared at the start so it holds only the names trimmed by the last run of this
        // callback.
        dropped.clear();
        while (list.size() > (size_t)kMaxAccounts) {
            // A trimmed name is cleared from the store only if no earlier entry with the same name
            // stays in the list.
            if (std::none_of(list.begin(), list.end() - 1, [&](auto& a) { return a.name == list.back().name; }))
                dropped.push_back(list.back().name);
            list.pop_back();
        }
        pairs = WriteAccounts(list);
    });
    // Nothing was written, so the store secrets are left as they were.
    if (!saved) return kept;
    if (!record.remember) store.Clear(current.name);  // also the old secret of one the store refused
    for (const std::string& name : dropped) store.Clear(name);
    return kept;
}

// ---- dialog

DUI_BEGIN_MESSAGE_MAP(CLoginDlg, CZqWindowImplBase)
DUI_ON_MSGTYPE(DUI_MSGTYPE_TIMER, CLoginDlg::OnTimer)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, CLoginDlg::OnBtnClickMsg)
DUI_ON_MSGTYPE(DUI_MSGTYPE_RETURN, CLoginDlg::OnEnterKeyDownMsg)
DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMSELECT, CLoginDlg::OnItemSelChgMsg)
DUI_ON_MSGTYPE(DUI_MSGTYPE_TEXTCHANGED, CLoginDlg::OnTextChangedMsg)
DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, CLoginDlg::OnSelectChangeMsg)
DUI_END_MESSAGE_MAP()

CLoginDlg::CLoginDlg(HWND owner, int mode) : m_hOwner(owner), m_nMode(mode) {
    // Runs on the constructing thread, so any unlock prompt from the secret store appears before
    // the window exists.
    GetUserConfigData();
}

CLoginDlg::~CLoginDlg() {
    // Also done in OnDestroy. Here it covers a dialog that is destroyed without its window ever
    // being destroyed.
    CMsgClientThread::GetInstance().EventSource().RemoveListener(this);
}

void CLoginDlg::GetUserConfigData() {
    m_accounts = ReadSavedAccounts();
}

void CLoginDlg::SaveUserConfigData() {
    // Uses the credentials captured when the request was sent, not what the controls show now. The
    // login type comes from the process state, which the reply handler has just set.
    SavedAccount a = m_pending;
    a.loginType = CGlobalDataApp::GetInstance().GetLoginType();
    // A password the store gave this dialog is not stored again.
    for (const SavedAccount& s : m_accounts)
        if (s.name == a.name && s.fromStore && s.password == a.password) a.fromStore = true;
    // The list as this dialog shows it; the store is not asked again.
    std::erase_if(m_accounts, [&](const SavedAccount& s) { return s.name == a.name; });
    // The newest account goes first, as it does on disk, so the combo order after a re-read stays
    // the same.
    m_accounts.insert(m_accounts.begin(), a);
    if (m_accounts.size() > (size_t)kMaxAccounts) m_accounts.resize(kMaxAccounts);
    // On a worker: the store may show its unlock prompt, for as long as the user takes, and the windows go on
    // painting meanwhile. The dialog closes when the save is done (OnAccountSaved).
    if (m_saver.Running()) return;
    // Reaps a worker that has already finished before a new one starts. Running() was just
    // checked, so this does not wait for a live save.
    m_saver.Join(INFINITE);
    m_saveStore = SecretStore();
    // The worker gets a raw pointer. m_saveStore keeps the session alive until OnAccountSaved has
    // joined the worker.
    zqconfig::SecretSession* store = m_saveStore.get();
    HWND self = m_hWnd;
    auto save = [a, store, self] {
        const bool kept = WriteSavedAccounts(a, *store);
        ::PostMessage(self, kMsgAccountSaved, kept ? 1 : 0, 0);
    };
    // If no thread starts, the save runs here on the UI thread. Its post still arrives, so the
    // dialog closes the same way.
    if (!m_saver.Start(save)) save();
}

void CLoginDlg::OnAccountSaved(bool kept) {
    // The post is the worker's last step, so this join returns at once. The store can then be
    // released.
    m_saver.Join(INFINITE);  // its last step was the post
    m_saveStore.reset();
    if (!kept) {
        ShowZqMessageBox(m_hWnd, kPasswordNotKept, "提示");
        // The message box runs its own loop, during which the dialog may have been destroyed.
        if (!::IsWindow(m_hWnd)) return;
    }
    Close(1);
}

void CLoginDlg::BindControls() {
    m_pLoginBtn = Find<CButtonUI>(m_PaintManager, "LoginBTN", "Button");
    m_pGuestBtn = Find<CButtonUI>(m_PaintManager, "AnonyUserBTN", "Button");
    m_pNameEdit = Find<CEditUI>(m_PaintManager, "UserNameEdit", "Edit");
    m_pPwdEdit = Find<CEditUI>(m_PaintManager, "PassWordEdit", "Edit");
    m_pAutoLogin = Find<CCheckBoxUI>(m_PaintManager, "AutoLoginChkBox", "CheckBox");
    m_pKeepPW = Find<CCheckBoxUI>(m_PaintManager, "KeepPWChkBox", "CheckBox");
    m_pNameCombo = Find<CComboUI>(m_PaintManager, "UserNameComBo", "Combo");
    m_pNameTips = Find<CLabelUI>(m_PaintManager, "lbeUserNameTips", "Label");
    m_pPwdTips = Find<CLabelUI>(m_PaintManager, "lbePasswordTips", "Label");
}

void CLoginDlg::InitWindow() {
    // The listener is added before any request can be posted, so no reply is missed.
    CMsgClientThread::GetInstance().EventSource().AddListener(this);
    CenterWindow();
    if (!m_hOwner) {
        // The start-up dialog shows the program's icon and is the window the updater talks to until the
        // frame exists.
        HICON icon = CGlobalDataApp::GetInstance().AppIcon();
        ::SendMessage(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        ::SendMessage(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        // Marks that OnDestroy must clear the property again. Dialogs that have an owner never set
        // it.
        m_bHoldsMainWndProperty = true;
        SetMainWndProperty(m_hWnd);
        m_trayIcon.Add(m_hWnd, icon);
    }
    // Controls must be bound before InitUserInfoOnUI and the mode handling below, which all use
    // them.
    BindControls();
    if (CControlUI* forgot = m_PaintManager.FindControl("ForgotPWBTN")) forgot->SetVisible(false);
    InitUserInfoOnUI();
    // WM_SHOWWINDOW hides the window on its first show when this is set.
    m_bHideOnShow = m_nMode == kModeTray;
    if (m_nMode == kModeGuest) OnBtnClickAnonyUserLogin();
    // Registration first: once the dialog runs (not inside its creation).
    if (m_bRegisterFirst) ::PostMessage(m_hWnd, WM_REGISTER_FIRST, 0, 0);
}

void CLoginDlg::SetLoggingIn(bool on) {
    // The buttons are disabled rather than blocked only by the flag, so the Return key and the
    // auto-login timer, which check LoginEnabled, also wait.
    m_bLoggingIn = on;
    if (m_pLoginBtn) m_pLoginBtn->SetEnabled(!on);
    if (m_pGuestBtn) m_pGuestBtn->SetEnabled(!on);
}

void CLoginDlg::OnBtnClickLoginThirdPart(const std::string& typeName, const char* title) {
    // The page runs as a modal child whose result decides whether the account-details request
    // below goes out.
    if (m_bLoggingIn) return;
    CThirdPartLoginDlg dlg(typeName);
    if (!dlg.Create(m_hWnd, title, UI_WS_POPUP, 0, 0, 0, 500, 500)) return;
    dlg.CenterWindow();
    SetLoggingIn(true);  // no other login while the sign-in page is up
    UINT answer = RunModal(dlg);
    // This dialog can be destroyed while the modal loop runs. Nothing here may touch it after
    // that.
    if (!::IsWindow(m_hWnd)) return;
    if (answer != 1) {
        SetLoggingIn(false);
        return;
    }
    const ThirdPartLoginResult& r = dlg.GetResult();
    // Signs out any current user before the process state is overwritten with the platform's
    // account.
    Logout();
    CGlobalDataApp::GetInstance().UpdateAccount([&](UserAccount& a) {
        a.uid = (uint32_t)r.uid;
        a.sid = (uint32_t)r.sid;
        a.loginType = r.loginType;
        a.nickname = r.nickName;
        a.userName = r.userName;
        a.password = r.password;
    });
    CZQGetMyInfoMsg info;
    info.user.name = r.userName;
    info.user.uid = (uint32_t)r.uid;
    info.user.sid = (uint32_t)r.sid;
    info.type = 4;
    // Set before the post so that the worker's compare in OnZQMessageNotify can match the reply.
    // The login flag stays set until that reply is handled.
    m_requestSeq = info.seq;
    CMsgClientThread::GetInstance().PostRequest(&info);
}

void CLoginDlg::OnBtnClickRegister() {
    // Registration first (the frame asked for it): a registration that does not succeed ends the dialog.
    const bool first = m_bRegisterFirst;
    // Cleared first, so only the registration the frame asked for can end the dialog. A later
    // click on the register button cannot.
    m_bRegisterFirst = false;
    CRegisterDlg dlg(m_hWnd);
    if (!dlg.Create(m_hWnd, "注册对话框", UI_WS_POPUP, 0, 0, 0, 520, 440)) {
        if (first) Close(2);
        return;
    }
    dlg.CenterWindow();
    UINT answer = RunModal(dlg);
    if (first && answer != 1 && ::IsWindow(m_hWnd)) Close(2);
}

void CLoginDlg::OnBtnClickForgotPW() {
    IConfigManager* cfg = AfxGetConfigManager();
    std::string service, version;
    // Without an "ussvr" entry in ZqServerList, the built-in default service is used.
    cfg->GetString("ZqServerList", "ussvr", service, kDefaultUserService);
    cfg->GetString("config", "version", version, "");
    std::string name = m_pNameEdit ? std::string(m_pNameEdit->GetText()) : std::string();
    // Name and version go into the query Base64-encoded. An empty name still produces a request,
    // with an empty value.
    std::string url = StringUtility::Format("%s/US/FindPassword?uname=%s&ver=%s", service.c_str(),
                                            Base64::Base64Encode(name.data(), int(name.size())).c_str(),
                                            Base64::Base64Encode(version.data(), int(version.size())).c_str());
    webview::OpenInDefaultBrowser(url);
}

void CLoginDlg::FillFromAccount(const SavedAccount& a) {
    SetTip(m_pNameTips, "");
    SetTip(m_pPwdTips, "");
    if (m_pNameEdit) m_pNameEdit->SetText(a.name.c_str());
    // Selected with false sets the box without a selection notification, so OnSelectChangeMsg does
    // not re-link the two boxes while a record is loaded.
    if (m_pAutoLogin) m_pAutoLogin->Selected(a.autoLogin, false);
    if (m_pKeepPW) m_pKeepPW->Selected(a.remember, false);
    // A password is shown only for an account that remembers it.
    if (m_pPwdEdit) m_pPwdEdit->SetText(a.remember ? a.password.c_str() : "");
}

void CLoginDlg::InitUserInfoOnUI() {
    if (m_accounts.empty()) {
        // With no saved account, keeping the password starts checked.
        if (m_pKeepPW) m_pKeepPW->Selected(true, false);
        return;
    }
    if (m_pNameCombo) {
        // Items are added in list order, so combo index i matches m_accounts[i], which
        // ChgUserLoginInfo relies on.
        m_pNameCombo->RemoveAll();
        for (const SavedAccount& a : m_accounts) {
            auto* item = new CListLabelElementUI;
            item->SetText(a.name.c_str());
            m_pNameCombo->Add(item);
        }
    }
    const SavedAccount& first = m_accounts.front();
    FillFromAccount(first);
    // Focus goes to the first thing the user still has to enter: the name, then the password. If
    // both are filled, focus goes to the login button.
    bool pwdShown = first.remember && !first.password.empty();
    if (first.name.empty()) {
        if (m_pNameEdit) m_pNameEdit->SetFocus();
    } else if (pwdShown) {
        if (m_pLoginBtn) m_pLoginBtn->SetFocus();
    } else if (m_pPwdEdit) {
        m_pPwdEdit->SetFocus();
    }
    // Auto-login: the first account with both flags, at program start (a re-login from the lobby is for
    // choosing another account) or when the dialog was opened for it.
    bool autoStart = m_nMode == kModeAutoLogin || (!m_hOwner && m_nMode == kModeNormal);
    // All three conditions are needed, and only the first account is considered, so a saved
    // password is always present when the timer fires.
    if (autoStart && first.autoLogin && first.remember && m_pLoginBtn)
        m_PaintManager.SetTimer(m_pLoginBtn, kTimerLogin, kLoginTimerMs);
}

void CLoginDlg::ChgUserLoginInfo(int index) {
    // GetCurSel gives -1 when nothing is selected. That case and any stale index leave the fields
    // as they are.
    if (index < 0 || index >= (int)m_accounts.size()) return;
    FillFromAccount(m_accounts[(size_t)index]);
    ClearTips();
}

void CLoginDlg::ClearTips() {
    SetTip(m_pNameTips, "");
    SetTip(m_pPwdTips, "");
}

bool CLoginDlg::LoginEnabled() const {
    // Also false when the skin has no login button.
    return m_pLoginBtn && m_pLoginBtn->IsEnabled();
}

void CLoginDlg::Logout() {
    UserAccount a = CGlobalDataApp::GetInstance().GetAccount();
    // A uid of 0 means nobody is signed in, and no request is sent.
    if (a.uid == 0) return;
    // SendMessage makes the owner close its rooms before the logout request leaves.
    if (m_hOwner) ::SendMessage(m_hOwner, WM_CLOSE_ALL_ROOMS, 0, 0);
    CZQLogOutMsg out;
    out.uid = a.uid;
    out.sid = a.sid;
    // The context fields come back with the reply, and the logout log line prints them.
    out.ctxInt[0] = (int)a.uid;
    out.ctxText[0] = a.nickname;
    CMsgClientThread::GetInstance().PostRequest(&out);
}

void CLoginDlg::OnBtnClickLogin() {
    if (m_bLoggingIn) return;  // one login at a time
    ClearTips();
    Logout();
    // The name is checked first. Only the first empty field gets a tip and the focus.
    CDuiString name = m_pNameEdit ? m_pNameEdit->GetText() : CDuiString();
    CDuiString pwd = m_pPwdEdit ? m_pPwdEdit->GetText() : CDuiString();
    if (name.empty()) {
        SetTip(m_pNameTips, "请输入用户名!");
        if (m_pNameEdit) m_pNameEdit->SetFocus();
        return;
    }
    if (pwd.empty()) {
        SetTip(m_pPwdTips, "请输入密码!");
        if (m_pPwdEdit) m_pPwdEdit->SetFocus();
        return;
    }
    // What is saved after a successful login is what was sent, read here on the UI thread.
    m_pending = SavedAccount();
    m_pending.name = name;
    m_pending.password = pwd;
    m_pending.autoLogin = m_pAutoLogin && m_pAutoLogin->GetCheck();
    m_pending.remember = m_pKeepPW && m_pKeepPW->GetCheck();
    SetLoggingIn(true);
    CZQLogInMsg login;
    login.user.name = name;
    login.pwd = pwd;
    m_requestSeq = login.seq;
    CMsgClientThread::GetInstance().PostRequest(&login);
}

void CLoginDlg::OnBtnClickAnonyUserLogin() {
    if (m_bLoggingIn) return;  // one login at a time
    // The flag is set before Logout and the request, so a second click during them is ignored.
    SetLoggingIn(true);
    Logout();
    CZQGetAnonyUserMsg guest;
    guest.ctxInt[0] = 1;
    m_requestSeq = guest.seq;
    CMsgClientThread::GetInstance().PostRequest(&guest);
}

void CLoginDlg::OnZQMessageNotify(CZQMessage* msg, CZQEventSource*) {
    if (!msg) return;
    // This runs on the request worker. It reads only the window handle and never touches controls;
    // results reach the UI thread as posted messages.
    HWND self = m_hWnd;
    auto fail = [&](int kind) {
        ::PostMessageOwned(self, WM_LOGIN_FAILED, (WPARAM)kind, std::make_unique<std::string>(msg->statusdesc));
    };
    CGlobalDataApp& g = CGlobalDataApp::GetInstance();
    const bool loginReply = dynamic_cast<CZQLogInMsg*>(msg) || dynamic_cast<CZQGetAnonyUserMsg*>(msg) ||
                            dynamic_cast<CZQGetMyInfoMsg*>(msg);
    // Only the answer to this dialog's own request, once: another dialog's, or one that came after this
    // dialog gave up its request, changes nothing.
    int expected = msg->seq;
    // Accepts a reply only if its seq equals the one pending, and sets the pending seq to 0 in the
    // same step. Example: pending 7, reply 7 is handled and pending becomes 0; a second reply 7
    // then finds 0 and is ignored. Replies with seq 0 never match. Logout replies skip this check.
    if (loginReply && (expected == 0 || !m_requestSeq.compare_exchange_strong(expected, 0))) {
        PJ_Log(kLog, 0, "CLoginDlg::OnZQMessageNotify", "忽略不是本对话框请求的应答 cmd=%s", msg->cmd.c_str());
        return;
    }
    if (auto* login = dynamic_cast<CZQLogInMsg*>(msg)) {
        PJ_Log(kLog, 0, "CLoginDlg::OnZQMessageNotify", "HTTP应答CZQLogInMsg");
        // fail returns void, so its call can be returned directly.
        if (login->status != 1) return fail(kFailLogin);
        const AccountReply& u = login->user;
        g.UpdateAccount([&](UserAccount& a) {
            a.userName = u.name;
            a.password.clear();  // the reply carries none; the typed one stays with the dialog
            a.loginType = login->ctxInt[0];
            a.uid = u.uid;
            a.sid = u.sid;
            a.beautyid = u.beautyid;
            // An empty nickname falls back to the account name.
            a.nickname = u.nickname.empty() ? u.name : u.nickname;
            a.photoid = u.photoid;
            a.sex = u.sex;
            a.birth = u.birth;
            a.province = u.prov;
            a.city = u.city;
            a.level = u.level;
            a.upgradeleft = u.upgradeleft;
            a.xiubi = u.xiubi;
            a.xiubiver = u.xiubiver;
            a.zebin = u.zebin;
            a.zebinver = u.zebinver;
        });
        g.SyncServerTime(login->systm);
        ::PostMessage(self, WM_LOGIN_DONE, 1, 0);  // 1: save the account (on the UI thread)
    } else if (auto* guest = dynamic_cast<CZQGetAnonyUserMsg*>(msg)) {
        PJ_Log(kLog, 0, "CLoginDlg::OnZQMessageNotify", "HTTP应答CZQGetAnonyUserMsg");
        if (guest->status != 1) return fail(kFailGuest);
        // Clears any earlier user before the fixed guest values are set.
        g.ResetUserInfo();
        g.UpdateAccount([&](UserAccount& a) {
            a.userName = "游客";
            a.nickname = "游客";
            a.uid = guest->uid;
            a.sid = guest->sid;
            a.beautyid = guest->uid;
            a.level = 100;
            a.loginType = 1;
            a.photoid = 31000;
        });
        g.SyncServerTime(guest->systm);
        ::PostMessage(self, WM_LOGIN_DONE, 0, 0);
    } else if (auto* info = dynamic_cast<CZQGetMyInfoMsg*>(msg)) {
        PJ_Log(kLog, 0, "CLoginDlg::OnZQMessageNotify", "HTTP应答CZQGetMyInfoMsg");
        // Unlike the other two replies, this one does not sync the server time.
        if (info->status != 1) return fail(kFailMyInfo);
        const AccountReply& u = info->user;
        g.UpdateAccount([&](UserAccount& a) {
            a.uid = u.uid;
            a.sid = u.sid;
            a.userName = u.name;
            a.nickname = u.nickname;
            a.beautyid = u.beautyid;
            a.photoid = u.photoid;
            a.level = u.level;
            a.sex = u.sex;
            a.birth = u.birth;
            a.province = u.prov;
            a.city = u.city;
            a.upgradeleft = u.upgradeleft;
            a.xiubi = u.xiubi;
            a.xiubiver = u.xiubiver;
            a.zebin = u.zebin;
            a.zebinver = u.zebinver;
        });
        ::PostMessage(self, WM_LOGIN_DONE, 0, 0);
    } else if (auto* out = dynamic_cast<CZQLogOutMsg*>(msg)) {
        PJ_Log(kLog, 0, "CLoginDlg::OnZQMessageNotify", "HTTP应答CZQLogOutMsg");
        PJ_Log(kLog, 0, "CLoginDlg::OnZQMessageNotify",
               out->status == 1 ? "用户退出成功UserID=%d,NickName=%s" : "用户退出失败UserID=%d,NickName=%s",
               out->ctxInt[0], out->ctxText[0].c_str());
    }
}

void CLoginDlg::ShowLoginError(int kind, std::unique_ptr<std::string> text) {
    // Every failure re-enables the login buttons, including an unknown kind.
    SetLoggingIn(false);
    const std::string t = text ? *text : std::string();
    if (kind == kFailLogin) {
        // A login failure whose text mentions the password (密码) is shown under the password field
        // with the field selected. Any other text is shown under the name.
        if (t.find("密码") != std::string::npos) {
            SetTip(m_pPwdTips, t.c_str());
            if (m_pPwdEdit) {
                m_pPwdEdit->SetFocus();
                m_pPwdEdit->SetSelAll();
            }
        } else {
            SetTip(m_pNameTips, t.c_str());
        }
    } else if (kind == kFailMyInfo || kind == kFailGuest) {
        ShowZqMessageBox(m_hWnd, t.c_str(), "提示");
    }
}

void CLoginDlg::ShowFromTray() {
    ShowWindow(true, true);
    // In tray mode, showing the dialog starts a guest login.
    if (m_nMode == kModeTray) OnBtnClickAnonyUserLogin();
}

void CLoginDlg::OnTrayNotify(LPARAM mouseMsg) {
    // The low word of lParam carries the mouse message of the tray icon.
    UINT m = LOWORD((uintptr_t)mouseMsg);
    if (m == WM_LBUTTONDBLCLK) {
        if (IsWindowVisible()) ShowWindow(false, false);
        else ShowFromTray();
    } else if (m == WM_RBUTTONDOWN) {
        CZqMenuUI menu;
        menu.SetMenuItem({ZqMenuItem("显示主窗口", 0), ZqMenuItem("退出", 1)});
        POINT cursor = m_pBackend ? m_pBackend->GetCursorPos() : POINT{};
        if (!menu.CreateMenuFor(TrayMenuField(m_hWnd, kTrayIconId, cursor), m_hWnd)) return;
        int id = menu.PopupMenuNoCreate();
        // The popup runs its own loop. The dialog may have been destroyed while it was open.
        if (!::IsWindow(m_hWnd)) return;
        if (id == 0) ShowFromTray();
        else if (id == 1) Close(2);
    } else if (m == kTrayMenuShow) {
        ShowFromTray();
    } else if (m == kTrayMenuQuit) {
        Close(2);
    }
}

void CLoginDlg::OnForceUpdate(bool start) {
    if (start) {
        // Stops a pending auto-login so that it cannot fire behind the update dialog.
        if (m_pLoginBtn) m_PaintManager.KillTimer(m_pLoginBtn, kTimerLogin);
        ShowWindow(false, false);
        // A dialog that is already open stays, and no second one is created.
        if (m_pForceUpdate && ::IsWindow(m_pForceUpdate->GetHWND())) return;
        // A dialog of an earlier run may still have a loop returning: it goes once no loop runs.
        ::DeleteWhenIdle(std::move(m_pForceUpdate));
        m_pForceUpdate = std::make_unique<CForceUpdateTipDlg>();
        if (!m_pForceUpdate->Create(m_hWnd, "强制升级对话框", UI_WS_POPUP, 0, 0, 0, 512, 312)) return;
        m_pForceUpdate->CenterWindow();
        // Blocks in a nested loop until the update dialog closes, either here or from the stop
        // branch.
        m_pForceUpdate->ShowModal();
    } else {
        ShowWindow(true, true);
        // Stopping brings the login dialog back and ends the modal loop started above.
        if (m_pForceUpdate && ::IsWindow(m_pForceUpdate->GetHWND())) m_pForceUpdate->Close(1);
    }
}

LRESULT CLoginDlg::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Handled unless a case below resets it. Messages not listed go on to the base class.
    bHandled = TRUE;
    switch (uMsg) {
    case WM_REGISTER_FIRST:
        OnBtnClickRegister();
        return 0;
    case WM_LOGIN_DONE:
        if (wParam == 1) SaveUserConfigData();  // closes once saved
        else Close(1);
        return 0;
    case kMsgAccountSaved:
        OnAccountSaved(wParam == 1);
        return 0;
    case WM_LOGIN_FAILED:
        // Takes ownership of the string that OnZQMessageNotify allocated, so it is freed even when
        // the text is empty.
        ShowLoginError((int)wParam, std::unique_ptr<std::string>(reinterpret_cast<std::string*>(lParam)));
        return 0;
    case WM_TRAY_NOTIFY:
        if (wParam == kTrayIconId) OnTrayNotify(lParam);
        return 0;
    case WM_FORCE_UPDATE:
        OnForceUpdate(wParam == 1);
        return 0;
    case WM_FORCE_UPDATE_PROGRESS:
        if (m_pForceUpdate && ::IsWindow(m_pForceUpdate->GetHWND()))
            m_pForceUpdate->SetProgress((unsigned)lParam, (int)wParam);
        return 0;
    case WM_LOGIN_UI_INFO: {
        // The map is heap-allocated by the sender and freed here. A null lParam is ignored.
        std::unique_ptr<std::map<std::string, std::string>> texts(
            reinterpret_cast<std::map<std::string, std::string>*>(lParam));
        if (!texts) return 0;
        // New credentials (a registration's): the tips about the ones before go.
        SetTip(m_pNameTips, "");
        SetTip(m_pPwdTips, "");
        if (m_pNameEdit && texts->count("uname")) {
            char buf[260];
            // The name arrives URL-encoded and is decoded into a fixed buffer. The password is
            // used as it is.
            UrlEncode::DecodeEx((*texts)["uname"].c_str(), buf, sizeof buf);
            m_pNameEdit->SetText(buf);
        }
        if (m_pPwdEdit && texts->count("pwd")) m_pPwdEdit->SetText((*texts)["pwd"].c_str());
        bool spreader = false;
        AfxGetConfigManager()->GetBool("Config", "bSpreader", spreader, false);
        // With bSpreader on, the new credentials sign in automatically after the timer delay.
        if (spreader && m_pLoginBtn) m_PaintManager.SetTimer(m_pLoginBtn, kTimerLogin, kLoginTimerMs);
        return 0;
    }
    case WM_SHOWWINDOW:
        // Started in the tray: the dialog stays hidden until the tray shows it.
        if (wParam == 1 && m_bHideOnShow) {
            m_bHideOnShow = false;
            ShowWindow(false, false);
        }
        // The show still goes on to the default handling. The window is hidden again right after
        // it.
        bHandled = FALSE;
        return 0;
    default:
        bHandled = FALSE;
        return 0;
    }
}

LRESULT CLoginDlg::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Zeroed first, so a reply already on its way is ignored once the window is gone.
    m_requestSeq = 0;
    // The worker's post then goes to a destroyed window. m_saver is declared after m_saveStore, so
    // it is destroyed before the session the worker uses.
    if (m_saveStore) m_saveStore->Stop();  // a prompt on screen goes; the save ends without the password
    CMsgClientThread::GetInstance().EventSource().RemoveListener(this);
    if (m_bHoldsMainWndProperty) ClearMainWndProperty(m_hWnd);
    m_trayIcon.Delete();
    if (m_pForceUpdate && ::IsWindow(m_pForceUpdate->GetHWND())) m_pForceUpdate->Close(1);
    return CZqWindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

LRESULT CLoginDlg::ResponseDefaultKeyEvent(WPARAM wParam) {
    if (wParam == VK_ESCAPE) {
        Close(2);
        return TRUE;
    }
    if (wParam == VK_RETURN) {
        // Return is consumed even when login is disabled, so it does not fall through to default
        // key handling.
        if (LoginEnabled()) OnBtnClickLogin();
        return TRUE;
    }
    return FALSE;
}

void CLoginDlg::OnTimer(TNotifyUI& msg) {
    if (msg.wParam != kTimerLogin || !m_pLoginBtn) return;
    // The timer is killed before the click, so it fires only once.
    m_PaintManager.KillTimer(m_pLoginBtn, kTimerLogin);
    if (LoginEnabled()) OnBtnClickLogin();
}

void CLoginDlg::OnBtnClickMsg(TNotifyUI& msg) {
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    // Dispatch is by control name from the skin. A name not listed here does nothing.
    if (name == "LoginCloseBTN") Close(2);
    else if (name == "LoginMinBTN") ::PostMessage(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == "LoginBTN") OnBtnClickLogin();
    else if (name == "AnonyUserBTN") OnBtnClickAnonyUserLogin();
    else if (name == "UserRegisterBTN") OnBtnClickRegister();
    else if (name == "ForgotPWBTN") OnBtnClickForgotPW();
    else if (name == "LoginQQBTN") OnBtnClickLoginThirdPart("qq", "QQ登录");
    else if (name == "LoginBlogBTN") OnBtnClickLoginThirdPart("weibo", "新浪微博登录");
    // "LoginADBTN" does nothing.
}

void CLoginDlg::OnEnterKeyDownMsg(TNotifyUI& msg) {
    // Only Return in the name or password field starts a login, and only while the button is
    // enabled.
    if ((msg.pSender == m_pNameEdit || msg.pSender == m_pPwdEdit) && msg.pSender && LoginEnabled()) OnBtnClickLogin();
}

void CLoginDlg::OnItemSelChgMsg(TNotifyUI& msg) {
    if (m_pNameCombo && msg.pSender == m_pNameCombo) ChgUserLoginInfo(m_pNameCombo->GetCurSel());
}

void CLoginDlg::OnTextChangedMsg(TNotifyUI& msg) {
    if (!msg.pSender || (msg.pSender != m_pNameEdit && msg.pSender != m_pPwdEdit)) return;
    ClearTips();
    // Editing the name clears the password, so a password shown for one account is not sent with
    // another name.
    if (msg.pSender == m_pNameEdit && m_pPwdEdit) m_pPwdEdit->SetText("");
}

void CLoginDlg::OnSelectChangeMsg(TNotifyUI& msg) {
    if (m_pAutoLogin && msg.pSender == m_pAutoLogin) {
        // Auto-login needs a saved password, so checking it also checks the keep-password box. The
        // reverse applies below.
        if (m_pAutoLogin->GetCheck() && m_pKeepPW) m_pKeepPW->Selected(true, false);
    } else if (m_pKeepPW && msg.pSender == m_pKeepPW) {
        if (!m_pKeepPW->GetCheck()) {
            // Not remembered after this sign-in; the typed password stays for it.
            if (m_pAutoLogin) m_pAutoLogin->Selected(false, false);
        }
    }
}
