// The login dialog against the local room service: saved accounts, account and guest logins, failures
// and the time-out, auto-login. Driven by control name.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib.h>
#include <libsecret/secret.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "LobbyTestEnv.h"
#include "OwnProcess.h"
#include "LobbyMessages.h"
#include "LoginDlg.h"
#include "SecretStore.h"
#include "UiTestSupport.h"
#include "WebView.h"
#include "ZQCommands.h"
#include "ZqLib.h"
#include "ZqMessageBox.h"

using namespace DuiLib;

using duitest::RunLater;
using lobbytest::SetUpOnce;

namespace {

const UINT kStuck = 99;

SavedAccount Account(const char* name, const char* pwd, bool remember, bool autoLogin = false) {
    SavedAccount a;
    a.name = name;
    a.password = pwd;
    a.remember = remember;
    a.autoLogin = autoLogin;
    a.loginType = 0;
    return a;
}

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override { service = &lobbytest::Fresh(); }
    // Runs the dialog modally; `steps` run inside its loop; a watchdog closes it after 20 s.
    UINT Run(CLoginDlg& dlg, std::function<void()> steps) {
        if (!dlg.Create(nullptr, "login", UI_WS_POPUP, 0, 0, 0, 410, 315)) return 0;
        RunLater(20, std::move(steps));
        unsigned dog = RunLater(20000, [&] { dlg.Close(kStuck); });
        UINT r = dlg.ShowModal();
        g_source_remove(dog);
        return r;
    }
    static void Type(CLoginDlg& dlg, const char* edit, const char* text) {
        auto* e = static_cast<CEditUI*>(UITest::Find(&dlg, edit));
        ASSERT_NE(e, nullptr);
        e->SetText("");
        e->InputText(text);
    }
    static CDuiString Text(CLoginDlg& dlg, const char* name) {
        CControlUI* c = UITest::Find(&dlg, name);
        return c ? c->GetText() : CDuiString("<missing>");
    }
    static bool Enabled(CLoginDlg& dlg, const char* name) {
        CControlUI* c = UITest::Find(&dlg, name);
        return c && c->IsEnabled();
    }
    testenv::RoomService* service = nullptr;
};

}  // namespace

TEST_F(LoginTest, SavedAccountsRoundTripThroughTheConfiguration) {
    for (int i = 0; i < 11; ++i) WriteSavedAccounts(Account(("user" + std::to_string(i)).c_str(), "pw", i % 2 == 0));
    std::vector<SavedAccount> list = ReadSavedAccounts();
    ASSERT_EQ(list.size(), 10u);  // the oldest went past the ten that are read
    EXPECT_EQ(list.front().name, "user10");
    EXPECT_EQ(list.back().name, "user1");
    EXPECT_EQ(list.front().password, "pw");  // remembered
    EXPECT_EQ(list[1].password, "");         // not remembered: never stored
    std::string stored;
    AfxGetConfigManager()->GetString("UserInfo", "PassWord1", stored, "?");
    EXPECT_EQ(stored, "");
    // Logging in again with a saved name moves it first, once.
    WriteSavedAccounts(Account("user5", "密码", true, true));
    list = ReadSavedAccounts();
    EXPECT_EQ(list.front(), Account("user5", "密码", true, true));
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& a) { return a.name == "user5"; }), 1);
    // A stored password that is too long or not Base64 reads as empty; the rest of the record stays.
    IConfigManager* cfg = AfxGetConfigManager();
    std::string big(400, 'x');
    cfg->SetString("UserInfo", "PassWord0", Base64::Base64Encode(big.data(), (int)big.size()).c_str(), 1);
    cfg->SetString("UserInfo", "PassWord1", "***not base64***", 1);
    list = ReadSavedAccounts();
    EXPECT_EQ(list[0].password, "");
    EXPECT_EQ(list[0].name, "user5");
    EXPECT_EQ(list[1].password, "");
}

// GCR's mock prompter, in this process: the keyring's prompts come to it (GNOME_KEYRING_TEST_PROMPTER), and the
// test says how each is answered, and after how long. Null where GCR is not installed.
struct MockPrompter {
    const char* (*start)();
    void (*stop)();
    void (*setDelayMs)(guint);
    void (*expectPasswordOk)(const char* password, const char* firstProperty, ...);
    void (*expectPasswordCancel)();
    static const MockPrompter* Get() {
        static const MockPrompter* loaded = []() -> const MockPrompter* {
            void* gcr = dlopen("libgcr-base-3.so.1", RTLD_NOW);
            if (!gcr) return nullptr;
            auto* m = new MockPrompter;
            m->start = reinterpret_cast<decltype(m->start)>(dlsym(gcr, "gcr_mock_prompter_start"));
            m->stop = reinterpret_cast<decltype(m->stop)>(dlsym(gcr, "gcr_mock_prompter_stop"));
            m->setDelayMs = reinterpret_cast<decltype(m->setDelayMs)>(dlsym(gcr, "gcr_mock_prompter_set_delay_msec"));
            m->expectPasswordOk =
                reinterpret_cast<decltype(m->expectPasswordOk)>(dlsym(gcr, "gcr_mock_prompter_expect_password_ok"));
            m->expectPasswordCancel = reinterpret_cast<decltype(m->expectPasswordCancel)>(
                dlsym(gcr, "gcr_mock_prompter_expect_password_cancel"));
            const bool whole = m->start && m->stop && m->setDelayMs && m->expectPasswordOk && m->expectPasswordCancel;
            return whole ? m : nullptr;
        }();
        return loaded;
    }
};

// A private session bus for this test process (each test runs in a process of its own), stopped at the end.
// With a keyring answering on it, its prompts answered as the test says (Started() is false where the keyring
// or GCR is not installed), or with a secret service that takes every call and never answers. Counts the
// unlock prompts shown.
class PrivateBus {
public:
    enum Kind { kKeyring, kSilentStore };
    explicit PrivateBus(Kind kind) {
        char dir[] = "/tmp/varnet-keyring-XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        if (kind == kKeyring && access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) return;
        FILE* bus = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        char address[512] = {0}, pid[32] = {0};
        if (!bus || !fgets(address, sizeof address, bus) || !fgets(pid, sizeof pid, bus)) {
            if (bus) pclose(bus);
            return;
        }
        pclose(bus);
        address[strcspn(address, "\n")] = 0;
        busPid_ = atoi(pid);
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        setenv("XDG_DATA_HOME", dir, 1);
        monitor_ = Connect(address);
        if (!monitor_) return;
        // Every prompt shown, and a marker call that tells when all before it were seen.
        GVariant* rules = g_variant_new_parsed(
            "([\"type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'\","
            " \"type='method_call',interface='net.varnet.Marker'\"], uint32 0)");
        g_dbus_connection_add_filter(monitor_, OnMonitored, this, nullptr);
        if (!Call(monitor_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                  "BecomeMonitor", rules))
            return;
        if (kind == kSilentStore) {
            silent_ = Connect(address);
            g_dbus_connection_add_filter(silent_, OnSilent, this, nullptr);
            started_ = Call(silent_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u));
            return;
        }
        if (!MockPrompter::Get()) return;
        prompter_ = MockPrompter::Get()->start();
        if (!prompter_) return;
        const std::string cmd = "cd " + dir_ + " && printf pw | XDG_RUNTIME_DIR=" + dir_ +
                                " GNOME_KEYRING_TEST_PROMPTER=" + prompter_ +
                                " gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1";
        started_ = system(cmd.c_str()) == 0 && WaitForOwner(address, "org.freedesktop.secrets");
    }
    ~PrivateBus() {
        secret_service_disconnect();  // the next bus of this program gets a service of its own
        if (prompter_) MockPrompter::Get()->stop();
        for (GDBusConnection* c : {monitor_, silent_})
            if (c) {
                g_dbus_connection_close_sync(c, nullptr, nullptr);
                g_object_unref(c);
            }
        if (busPid_ > 0) kill(busPid_, SIGTERM);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        if (!dir_.empty()) system(("rm -rf " + dir_).c_str());
    }
    bool Started() const { return started_; }
    // Locks the keyring: the next use asks to unlock it, and the test display has no one to answer.
    void Lock() {
        GDBusConnection* c = Connect(getenv("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(c);
        EXPECT_TRUE(Call(c, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                         "Lock", g_variant_new_parsed("([objectpath '/org/freedesktop/secrets/aliases/default'],)")));
        g_object_unref(c);
    }
    // The prompts the keyring showed so far (all the calls made before this one are seen).
    int Prompts() {
        const int marker = markers_ + 1;
        GDBusConnection* c = Connect(getenv("DBUS_SESSION_BUS_ADDRESS"));
        if (!c) return -1;
        Call(c, "org.freedesktop.secrets", "/", "net.varnet.Marker", "Marker", nullptr);  // refused, but seen
        g_object_unref(c);
        PumpUntil([&] { return markers_ >= marker; }, 10000);
        return prompts_;
    }
    int SilentCalls() const { return silentCalls_; }
    // The keyring's next prompt is answered `afterMs` after it is shown: with the keyring's password, or
    // dismissed.
    void Answer(bool unlock, unsigned afterMs = 0) {
        MockPrompter::Get()->setDelayMs(afterMs);
        if (unlock) MockPrompter::Get()->expectPasswordOk("pw", nullptr);
        else MockPrompter::Get()->expectPasswordCancel();
    }

private:
    static GDBusConnection* Connect(const char* address) {
        return g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    // The keyring takes its name a moment after it was started: a call before would start another one.
    static bool WaitForOwner(const char* address, const char* name) {
        GDBusConnection* c = Connect(address);
        if (!c) return false;
        bool owned = false;
        for (int i = 0; i < 1000 && !owned; ++i) {
            GVariant* r = g_dbus_connection_call_sync(
                c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
            if (r) {
                g_variant_get(r, "(b)", &owned);
                g_variant_unref(r);
            }
            if (!owned) usleep(10000);
        }
        g_object_unref(c);
        return owned;
    }
    static bool Call(GDBusConnection* c, const char* dest, const char* path, const char* iface, const char* method,
                     GVariant* args) {
        GVariant* r = g_dbus_connection_call_sync(c, dest, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  10000, nullptr, nullptr);
        if (r) g_variant_unref(r);
        return r != nullptr;
    }
    static GDBusMessage* OnMonitored(GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer self) {
        if (!incoming || g_dbus_message_get_message_type(m) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return m;
        auto* bus = static_cast<PrivateBus*>(self);
        const char* member = g_dbus_message_get_member(m);
        if (member && strcmp(member, "Prompt") == 0) ++bus->prompts_;
        if (member && strcmp(member, "Marker") == 0) ++bus->markers_;
        g_object_unref(m);
        return nullptr;  // a monitor that answered a call would be put off the bus
    }
    static GDBusMessage* OnSilent(GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer self) {
        if (!incoming || g_dbus_message_get_message_type(m) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return m;
        ++static_cast<PrivateBus*>(self)->silentCalls_;
        g_object_unref(m);
        return nullptr;  // taken, never answered
    }

    std::string dir_;
    int busPid_ = 0;
    bool started_ = false;
    GDBusConnection* monitor_ = nullptr;
    GDBusConnection* silent_ = nullptr;
    const char* prompter_ = nullptr;  // the mock prompter's bus name
    std::atomic<int> prompts_{0}, markers_{0}, silentCalls_{0};
};

std::string StoredPassword(int i) {
    std::string stored;
    AfxGetConfigManager()->GetString("UserInfo", ("PassWord" + std::to_string(i)).c_str(), stored, "?");
    return stored;
}

// The passwords of this installation in the store.
std::map<std::string, std::string> StoreContents() {
    std::map<std::string, std::string> all;
    EXPECT_EQ(zqconfig::SecretSession(Dir::GetZqPath(107)).LoadAll(all), zqconfig::SecretAnswer::Ok);
    return all;
}

// Without a secret store (no session bus) a remembered password stays in the settings file, which only its
// owner may read.
TEST_F(LoginTest, WithoutASecretStoreTheSettingsFileKeepsThePasswordOwnerOnly) {
    const std::string ini = Dir::ToNativePath(Dir::GetZqPath(107) + "user.ini");
    chmod(ini.c_str(), 0644);  // as an earlier run left it
    WriteSavedAccounts(Account("alice", "secret", true));
    EXPECT_EQ(StoredPassword(0), Base64::Base64Encode("secret", 6));
    EXPECT_EQ(ReadSavedAccounts().front().password, "secret");
    struct stat st {};
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With a secret store answering, the password lives there: an earlier run's entry in the settings file moves
// on the first read, a new one never reaches the file, a forgotten one leaves the store, and so does every
// account that falls off the list of ten.
TEST_F(LoginTest, RememberedPasswordsMoveIntoTheSecretStore) {
    if (testsupport::RanInAProcessOfItsOwn()) return;
    PrivateBus keyring(PrivateBus::kKeyring);
    if (!keyring.Started()) GTEST_SKIP() << "no gnome-keyring-daemon to stand in for the desktop's secret store";
    WriteSavedAccounts(Account("carol", "", false));
    IConfigManager* cfg = AfxGetConfigManager();
    cfg->SetString("UserInfo", "PassWord0", Base64::Base64Encode("老密码", 6).c_str(), 1);
    cfg->SetBool("UserInfo", "RemPW0", true);
    EXPECT_EQ(ReadSavedAccounts().front().password, "老密码");
    EXPECT_EQ(StoredPassword(0), "");
    EXPECT_EQ(StoreContents(), (std::map<std::string, std::string>{{"carol", "老密码"}}));
    EXPECT_EQ(ReadSavedAccounts().front().password, "老密码");  // from the store now

    // An older run's item, under the account's name alone, moves to this installation's key.
    static const SecretSchema older = {
        "net.varnet.Password", SECRET_SCHEMA_NONE, {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    ASSERT_TRUE(secret_password_store_sync(&older, nullptr, "Varnet: eve", "old-pw", nullptr, nullptr, "account", "eve",
                                           nullptr));
    WriteSavedAccounts(Account("eve", "", true));
    EXPECT_EQ(ReadSavedAccounts().front().password, "old-pw");
    GList* eve = secret_password_search_sync(&older, SECRET_SEARCH_ALL, nullptr, nullptr, "account", "eve", nullptr);
    EXPECT_EQ(g_list_length(eve), 1u);  // the new one
    g_list_free_full(eve, g_object_unref);
    EXPECT_EQ(StoreContents().count("eve"), 1u);

    WriteSavedAccounts(Account("alice", "secret", true));
    EXPECT_EQ(StoredPassword(0), "");
    EXPECT_EQ(ReadSavedAccounts().front().password, "secret");
    WriteSavedAccounts(Account("alice", "secret", false));
    EXPECT_EQ(StoreContents().count("alice"), 0u);
    EXPECT_EQ(ReadSavedAccounts().front().password, "");
    // Another installation's item of the same name is not this one's.
    ASSERT_EQ(zqconfig::SecretSession("/elsewhere/").Store("alice", "other"), zqconfig::SecretAnswer::Ok);
    EXPECT_EQ(StoreContents().count("alice"), 0u);

    // Twelve accounts: the two oldest fall off the list, and their secrets go with them.
    for (int i = 0; i < 12; ++i) WriteSavedAccounts(Account(("u" + std::to_string(i)).c_str(), "pw", true));
    std::map<std::string, std::string> kept = StoreContents();
    EXPECT_EQ(kept.size(), 10u);
    for (const char* gone : {"u0", "u1", "eve"}) EXPECT_EQ(kept.count(gone), 0u) << gone;
    EXPECT_EQ(ReadSavedAccounts().size(), 10u);
}

// A locked store whose prompt nobody answers, and a store that takes calls and never answers: one read of
// three remembered accounts asks the store once, and gets on without their passwords.
void ReadThreeAccountsFrom(PrivateBus::Kind kind) {
    if (testsupport::RanInAProcessOfItsOwn()) return;
    PrivateBus bus(kind);
    if (!bus.Started()) GTEST_SKIP() << "no gnome-keyring-daemon to stand in for the desktop's secret store";
    const bool silent = kind == PrivateBus::kSilentStore;
    zqconfig::SecretSession::SetCallBoundMs(silent ? 300 : 0);
    for (const char* name : {"amy", "ben", "cat"}) WriteSavedAccounts(Account(name, silent ? "" : "pw", true));
    if (!silent) {
        EXPECT_EQ(StoreContents().size(), 3u);
        bus.Lock();
        bus.Answer(false);  // nobody there
    }
    std::vector<SavedAccount> list = ReadSavedAccounts();
    ASSERT_EQ(list.size(), 3u);
    for (const SavedAccount& a : list) EXPECT_TRUE(a.remember && a.password.empty()) << a.name;
    EXPECT_EQ(silent ? bus.SilentCalls() : bus.Prompts(), 1);
    zqconfig::SecretSession::SetCallBoundMs(0);
}

TEST_F(LoginTest, ALockedStoreIsAskedOncePerRead) {
    ReadThreeAccountsFrom(PrivateBus::kKeyring);
}

TEST_F(LoginTest, AStoreThatNeverAnswersIsAskedOncePerRead) {
    ReadThreeAccountsFrom(PrivateBus::kSilentStore);
}

// A store that refuses at save time: the password is not remembered, nowhere, and the log says so without it.
TEST_F(LoginTest, ARefusedStoreKeepsNoPassword) {
    if (testsupport::RanInAProcessOfItsOwn()) return;
    PrivateBus keyring(PrivateBus::kKeyring);
    if (!keyring.Started()) GTEST_SKIP() << "no gnome-keyring-daemon to stand in for the desktop's secret store";
    keyring.Lock();
    keyring.Answer(false);
    WriteSavedAccounts(Account("dora", "s3cr3t-pw", true, true));
    EXPECT_EQ(keyring.Prompts(), 1);
    EXPECT_EQ(StoredPassword(0), "");
    std::vector<SavedAccount> list = ReadSavedAccounts();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], Account("dora", "", false, false));
    std::ifstream log(Dir::ToNativePath(Dir::GetZqPath(110) + "VarnetFrame.txt"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("dora"), std::string::npos);
    EXPECT_EQ(text.find("s3cr3t-pw"), std::string::npos);
}

// The message boxes that open while it lives are noted (their texts) and closed at once.
class MessageBoxes {
public:
    explicit MessageBoxes(HWND from) : from_(reinterpret_cast<uintptr_t>(from)) {
        timer_ = g_timeout_add(20, Look, this);
    }
    ~MessageBoxes() { g_source_remove(timer_); }
    std::vector<std::string> texts;

private:
    // The runtime numbers its windows, never again the same: the boxes come after `from`.
    static gboolean Look(gpointer self) {
        auto* boxes = static_cast<MessageBoxes*>(self);
        for (uintptr_t id = boxes->from_; id < boxes->from_ + 256; ++id) {
            HWND h = reinterpret_cast<HWND>(id);
            auto* box = ::IsWindow(h) ? dynamic_cast<CZqMessageBox*>(CWindowWnd::FromHandle(h)) : nullptr;
            if (!box || !boxes->seen_.insert(id).second) continue;
            CControlUI* text = UITest::Find(box, "MessageBox_TXT_Msg");
            boxes->texts.push_back(text ? text->GetText().c_str() : "");
            box->Close(CZqMessageBox::kOK);
        }
        return G_SOURCE_CONTINUE;
    }
    uintptr_t from_;
    std::set<uintptr_t> seen_;
    guint timer_ = 0;
};

// A login that remembers its password, against a locked store whose unlock prompts the user answers after
// three times the store's bound, or against a store that never answers. The user's time at a prompt is no
// time-out: the password is kept. A refusal keeps no password, neither the new one nor the store's old one
// (its removal asks to unlock the store once more), and the dialog says so once before it closes.
struct PromptRow {
    const char* name;
    PrivateBus::Kind kind;
    std::vector<bool> unlocks;  // the answers to the prompts, in turn
    bool kept;
};

void PrintTo(const PromptRow& row, std::ostream* out) {
    *out << row.name;
}

class LoginPromptTest : public LoginTest, public ::testing::WithParamInterface<PromptRow> {};

TEST_P(LoginPromptTest, TheUserAtTheStoresPromptIsWaitedFor) {
    if (testsupport::RanInAProcessOfItsOwn()) return;
    const PromptRow& row = GetParam();
    PrivateBus bus(row.kind);
    if (!bus.Started()) GTEST_SKIP() << "no gnome-keyring-daemon or GCR to stand in for the desktop's secret store";
    const bool keyring = row.kind == PrivateBus::kKeyring;
    zqconfig::SecretSession::SetCallBoundMs(keyring ? 1000 : 300);
    if (keyring) ASSERT_TRUE(WriteSavedAccounts(Account("alice", "old-pw", true)));
    CLoginDlg dlg(nullptr, CLoginDlg::kModeGuest + 100);  // a mode without automatic steps
    if (keyring) bus.Lock();
    for (bool unlock : row.unlocks) bus.Answer(unlock, 3000);
    std::unique_ptr<MessageBoxes> boxes;
    UINT r = Run(dlg, [&] {
        boxes = std::make_unique<MessageBoxes>(dlg.GetHWND());
        Type(dlg, "UserNameEdit", "alice");
        Type(dlg, "PassWordEdit", "secret");
        auto* keep = static_cast<CCheckBoxUI*>(UITest::Find(&dlg, "KeepPWChkBox"));
        ASSERT_TRUE(keep);
        keep->Selected(true);
        UITest::Click(&dlg, "AutoLoginChkBox");
        UITest::Click(&dlg, "LoginBTN");
    });
    EXPECT_EQ(r, 1u);
    ASSERT_TRUE(boxes);
    zqconfig::SecretSession::SetCallBoundMs(0);
    if (keyring) EXPECT_EQ(bus.Prompts(), int(row.unlocks.size()));
    if (row.kept) {
        EXPECT_TRUE(boxes->texts.empty());
        EXPECT_EQ(ReadSavedAccounts().front(), Account("alice", "secret", true, true));
        EXPECT_EQ(StoreContents(), (std::map<std::string, std::string>{{"alice", "secret"}}));
        return;
    }
    EXPECT_EQ(boxes->texts, std::vector<std::string>{"密码没有保存，下次登录需要重新输入。"});
    EXPECT_EQ(StoredPassword(0), "");
    EXPECT_EQ(ReadSavedAccounts().front(), Account("alice", "", false, false));
    if (keyring) EXPECT_EQ(StoreContents().count("alice"), 0u);  // the old one went too
}

INSTANTIATE_TEST_SUITE_P(Rows, LoginPromptTest,
                         ::testing::Values(PromptRow{"AnsweredAfterTheBound", PrivateBus::kKeyring, {true}, true},
                                           PromptRow{"Dismissed", PrivateBus::kKeyring, {false, true}, false},
                                           PromptRow{"StoreNeverAnswers", PrivateBus::kSilentStore, {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The dialog closed while its save waits for the store, at the store's prompt or on a store that never
// answers: the wait ends (the prompt is dismissed), and the save is given up and changes nothing.
class LoginClosedTest : public LoginTest, public ::testing::WithParamInterface<PrivateBus::Kind> {};

TEST_P(LoginClosedTest, ClosingTheDialogDuringTheSaveGivesItUp) {
    if (testsupport::RanInAProcessOfItsOwn()) return;
    PrivateBus bus(GetParam());
    if (!bus.Started()) GTEST_SKIP() << "no gnome-keyring-daemon or GCR to stand in for the desktop's secret store";
    const bool keyring = GetParam() == PrivateBus::kKeyring;
    WriteSavedAccounts(Account("alice", "", true, true));
    zqconfig::SecretSession::SetCallBoundMs(300);  // the dialog's read
    {
        CLoginDlg dlg(nullptr, CLoginDlg::kModeGuest + 100);
        zqconfig::SecretSession::SetCallBoundMs(600000);  // past the test's time-out: only the close ends it
        if (keyring) {
            bus.Lock();
            bus.Answer(true, 600000);
        }
        const int calls = bus.SilentCalls();  // the dialog's read made some
        UINT r = Run(dlg, [&] {
            Type(dlg, "PassWordEdit", "secret");
            UITest::Click(&dlg, "LoginBTN");
            EXPECT_TRUE(PumpUntil([&] { return keyring ? bus.Prompts() == 1 : bus.SilentCalls() > calls; }, 10000));
            dlg.Close(2);
        });
        EXPECT_EQ(r, 2u);
    }  // its save is joined here
    zqconfig::SecretSession::SetCallBoundMs(0);
    std::string remember, autoLogin;
    AfxGetConfigManager()->GetString("UserInfo", "RemPW0", remember, "?");
    AfxGetConfigManager()->GetString("UserInfo", "AutoLogin0", autoLogin, "?");
    EXPECT_EQ(remember + autoLogin, "11");
    EXPECT_EQ(StoredPassword(0), "");
}

INSTANTIATE_TEST_SUITE_P(Stores, LoginClosedTest, ::testing::Values(PrivateBus::kKeyring, PrivateBus::kSilentStore),
                         [](const auto& info) {
                             return std::string(info.param == PrivateBus::kKeyring ? "AtThePrompt" : "SilentStore");
                         });

// Another copy of the program on the same data folder: saves one account and ends.
[[maybe_unused]] const bool g_saveChild = [] {
    if (const char* name = getenv("VARNET_SAVE_ACCOUNT_CHILD")) {
        WriteSavedAccounts(Account(name, "pw", true));
        _exit(0);
    }
    return false;
}();

void SaveFromAnotherCopy(const char* name) {
    setenv("VARNET_SAVE_ACCOUNT_CHILD", name, 1);
    char program[] = "lobby_frame_tests";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ);
    unsetenv("VARNET_SAVE_ACCOUNT_CHILD");
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::vector<std::string> Names(const std::vector<SavedAccount>& list) {
    std::vector<std::string> names;
    for (const SavedAccount& a : list) names.push_back(a.name);
    return names;
}

// Two copies on one data folder: a login saves its account beside the one the other copy saved meanwhile, and
// a dialog shows what is on disk when it is made. The login goes with 记住密码 unticked: the typed password
// stays in its field for this sign-in and is not remembered.
TEST_F(LoginTest, TwoCopiesOnOneDataFolderKeepEachOthersAccounts) {
    CLoginDlg dlg(nullptr, CLoginDlg::kModeGuest + 100);
    SaveFromAnotherCopy("bob");
    UINT r = Run(dlg, [&] {
        Type(dlg, "UserNameEdit", "alice");
        Type(dlg, "PassWordEdit", "secret");
        UITest::Click(&dlg, "KeepPWChkBox");
        EXPECT_EQ(Text(dlg, "PassWordEdit"), "secret");
        UITest::Click(&dlg, "LoginBTN");
    });
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(CGlobalDataApp::GetInstance().GetAccount().uid, 1001u);
    std::vector<SavedAccount> list = ReadSavedAccounts();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(list.front(), Account("alice", "", false));
    SaveFromAnotherCopy("dora");
    CLoginDlg second(nullptr, CLoginDlg::kModeGuest + 100);
    EXPECT_EQ(Names(second.GetSavedAccounts()), (std::vector<std::string>{"dora", "alice", "bob"}));
}

// Tab goes account -> password -> 登录 and round again; the focused control shows it.
TEST_F(LoginTest, TabGoesThroughAccountPasswordAndLogin) {
    CLoginDlg dlg(nullptr, CLoginDlg::kModeGuest + 100);
    std::vector<std::string> order;
    UINT r = Run(dlg, [&] {
        UITest::Find(&dlg, "UserNameEdit")->SetFocus();
        for (int i = 0; i < 4; ++i) {
            CControlUI* f = dlg.m_PaintManager.GetFocus();
            order.push_back(f ? f->GetName().c_str() : "");
            if (f) EXPECT_NE(f->GetFocusBorderColor(), 0u) << order.back() << " shows no focus";
            ::SendMessage(dlg.GetHWND(), WM_KEYDOWN, VK_TAB, 0);
        }
        dlg.Close(2);
    });
    EXPECT_EQ(r, 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"UserNameEdit", "PassWordEdit", "LoginBTN", "UserNameEdit"}));
}

TEST_F(LoginTest, AccountLoginFillsTheStateAndSavesTheAccount) {
    CLoginDlg dlg(nullptr, CLoginDlg::kModeGuest + 100);  // a mode without automatic steps
    UINT r = Run(dlg, [&] {
        Type(dlg, "UserNameEdit", "alice");
        Type(dlg, "PassWordEdit", "secret");
        UITest::Click(&dlg, "LoginBTN");
        EXPECT_FALSE(Enabled(dlg, "LoginBTN"));
    });
    EXPECT_EQ(r, 1u);
    UserAccount a = CGlobalDataApp::GetInstance().GetAccount();
    EXPECT_EQ(a.uid, 1001u);
    EXPECT_EQ(a.nickname, "爱丽丝");
    EXPECT_EQ(a.loginType, 0);
    EXPECT_EQ(a.xiubi, 5000000000ULL);
    std::vector<SavedAccount> list = ReadSavedAccounts();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().name, "alice");
    EXPECT_EQ(list.front().password, "secret");  // "KeepPWChkBox" starts checked without saved accounts
    EXPECT_TRUE(list.front().remember);
}

TEST_F(LoginTest, RefusalsTimeOutAndEmptyFields) {
    CLoginDlg dlg(nullptr, 100);
    std::vector<std::pair<CDuiString, CDuiString>> tips;  // (name tip, password tip) after each step
    auto waitEnabled = [&] { PumpUntil([&] { return Enabled(dlg, "LoginBTN"); }, 10000); };
    auto record = [&] { tips.emplace_back(Text(dlg, "lbeUserNameTips"), Text(dlg, "lbePasswordTips")); };
    UINT r = Run(dlg, [&] {
        UITest::Click(&dlg, "LoginBTN");  // nothing typed
        record();
        Type(dlg, "UserNameEdit", "alice");
        UITest::Click(&dlg, "LoginBTN");
        record();
        Type(dlg, "PassWordEdit", "wrong");
        UITest::Click(&dlg, "LoginBTN");
        waitEnabled();
        record();
        Type(dlg, "UserNameEdit", "nobody");
        Type(dlg, "PassWordEdit", "x");
        UITest::Click(&dlg, "LoginBTN");
        waitEnabled();
        record();
        // No answer in time: the worker's failure reply is shown like a refusal.
        testenv::RoomServiceFault stall;
        stall.kind = testenv::RoomServiceFault::Stall;
        stall.stallMs = 3400;  // past both attempts of the worker
        service->SetFault("login", stall);
        UITest::Click(&dlg, "LoginBTN");
        waitEnabled();
        record();
        PumpMessagesFor(800);  // the service ends its stalled answers
        // A registration fills in its new account: the refusal's tip goes.
        Type(dlg, "PassWordEdit", "wrong");
        service->ClearFaults();
        Type(dlg, "UserNameEdit", "alice");
        UITest::Click(&dlg, "LoginBTN");
        waitEnabled();
        auto* texts = new std::map<std::string, std::string>{{"uname", "carol"}, {"pwd", "pw"}};
        ::SendMessage(dlg.GetHWND(), WM_LOGIN_UI_INFO, 0, LPARAM(texts));
        record();
        dlg.Close(2);
    });
    EXPECT_EQ(r, 2u);
    ASSERT_EQ(tips.size(), 6u);
    EXPECT_EQ(tips[5], std::make_pair(CDuiString(""), CDuiString("")));
    EXPECT_EQ(tips[0], std::make_pair(CDuiString("请输入用户名!"), CDuiString("")));
    EXPECT_EQ(tips[1], std::make_pair(CDuiString(""), CDuiString("请输入密码!")));
    EXPECT_EQ(tips[2], std::make_pair(CDuiString(""), CDuiString("密码错误")));
    EXPECT_EQ(tips[3], std::make_pair(CDuiString("用户不存在"), CDuiString("")));
    EXPECT_FALSE(tips[4].first.empty());
    EXPECT_EQ(tips[4].second, "");
    EXPECT_EQ(CGlobalDataApp::GetInstance().GetUid(), 0u);
    EXPECT_TRUE(ReadSavedAccounts().empty());
}

TEST_F(LoginTest, GuestLoginAndControlCoupling) {
    CLoginDlg dlg(nullptr, 100);
    UINT r = Run(dlg, [&] {
        auto* keep = static_cast<CCheckBoxUI*>(UITest::Find(&dlg, "KeepPWChkBox"));
        auto* autoLogin = static_cast<CCheckBoxUI*>(UITest::Find(&dlg, "AutoLoginChkBox"));
        ASSERT_TRUE(keep && autoLogin);
        Type(dlg, "PassWordEdit", "pw");
        UITest::Click(&dlg, "KeepPWChkBox");  // un-remember: auto-login goes; the password stays for this sign-in
        EXPECT_FALSE(keep->GetCheck());
        EXPECT_EQ(Text(dlg, "PassWordEdit"), "pw");
        UITest::Click(&dlg, "AutoLoginChkBox");  // auto-login implies remember
        EXPECT_TRUE(keep->GetCheck());
        UITest::Click(&dlg, "AnonyUserBTN");
    });
    EXPECT_EQ(r, 1u);
    UserAccount a = CGlobalDataApp::GetInstance().GetAccount();
    EXPECT_GE(a.uid, 500000u);
    EXPECT_EQ(a.beautyid, a.uid);
    EXPECT_EQ(a.nickname, "游客");
    EXPECT_EQ(a.level, 100u);
    EXPECT_EQ(a.loginType, 1);
    EXPECT_EQ(a.photoid, 31000u);
    EXPECT_TRUE(ReadSavedAccounts().empty());  // guests are not saved
}

// An account login under way: the guest button, Enter and a second click start no other login.
TEST_F(LoginTest, OneLoginAtATime) {
    testenv::RoomServiceFault stall;
    stall.kind = testenv::RoomServiceFault::Stall;
    stall.stallMs = 1000;
    stall.times = 1;
    service->SetFault("login", stall);
    int guests = service->RequestCount("getanonyuser");
    int logins = service->RequestCount("login");
    CLoginDlg dlg(nullptr, 100);
    UINT r = Run(dlg, [&] {
        Type(dlg, "UserNameEdit", "alice");
        Type(dlg, "PassWordEdit", "secret");
        UITest::Click(&dlg, "LoginBTN");
        EXPECT_FALSE(Enabled(dlg, "AnonyUserBTN"));
        dlg.OnBtnClickAnonyUserLogin();
        dlg.OnBtnClickLogin();
        dlg.OnBtnClickLoginThirdPart("qq", "QQ登录");
    });
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(CGlobalDataApp::GetInstance().GetAccount().nickname, "爱丽丝");
    EXPECT_EQ(service->RequestCount("getanonyuser"), guests);
    EXPECT_EQ(service->RequestCount("login"), logins + 1);
}

// Counts the replies of one request class the worker hands its listeners.
template <class T>
class ReplyCounter : public CZQEventListener {
public:
    ReplyCounter() { CMsgClientThread::GetInstance().EventSource().AddListener(this); }
    ~ReplyCounter() override { CMsgClientThread::GetInstance().EventSource().RemoveListener(this); }
    void OnZQMessageNotify(CZQMessage* msg, CZQEventSource*) override {
        if (dynamic_cast<T*>(msg)) ++count;
    }
    std::atomic<int> count{0};
};

// A slow service: the answer to a dialog that was cancelled reaches the dialog opened after it, which did not
// ask; that dialog goes on with its own login.
TEST_F(LoginTest, ADialogTakesOnlyTheAnswerToItsOwnRequest) {
    testenv::RoomServiceFault stall;
    stall.kind = testenv::RoomServiceFault::Stall;
    stall.stallMs = 1500;
    stall.times = 1;
    service->SetFault("login", stall);
    ReplyCounter<CZQLogInMsg> logins;
    ReplyCounter<CZQGetAllNavMsg> navs;
    CLoginDlg first(nullptr, 100);
    EXPECT_EQ(Run(first,
                  [&] {
                      Type(first, "UserNameEdit", "alice");
                      Type(first, "PassWordEdit", "secret");
                      UITest::Click(&first, "LoginBTN");
                      UITest::Click(&first, "LoginCloseBTN");
                  }),
              2u);
    WriteSavedAccounts(Account("carol", "", false));
    CLoginDlg second(nullptr, 100);
    UINT r = Run(second, [&] {
        ASSERT_TRUE(PumpUntil([&] { return logins.count == 1; }, 10000));
        // The worker answers in order: once this is answered, the login answer was handed out whole.
        CZQGetAllNavMsg nav;
        CMsgClientThread::GetInstance().PostRequest(&nav);
        ASSERT_TRUE(PumpUntil([&] { return navs.count == 1; }, 10000));
        PumpMessagesFor(50);
        if (!::IsWindow(second.GetHWND())) return ADD_FAILURE() << "closed by another dialog's answer";
        EXPECT_EQ(CGlobalDataApp::GetInstance().GetUid(), 0u);
        Type(second, "UserNameEdit", "bob");
        Type(second, "PassWordEdit", "pw");
        UITest::Click(&second, "LoginBTN");
    });
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(CGlobalDataApp::GetInstance().GetAccount().userName, "bob");
    std::vector<SavedAccount> saved = ReadSavedAccounts();
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved[0].name, "bob");
    EXPECT_EQ(saved[1].name, "carol");
}

// The dialog with the registration dialog answered by the test.
class RegisterAnswered : public CLoginDlg {
public:
    RegisterAnswered(int mode, UINT answer) : CLoginDlg(nullptr, mode), answer_(answer) {}
    int registrations = 0;

protected:
    UINT RunModal(WindowImplBase& dlg) override {
        ++registrations;
        RunLater(10, [&dlg, this] { dlg.Close(answer_); });
        return dlg.ShowModal();
    }

private:
    UINT answer_;
};

std::string g_opened;
bool RecordUrl(const std::string& url) {
    g_opened = url;
    return true;
}

TEST_F(LoginTest, StartModesRegistrationFirstAndForgottenPassword) {
    // Mode 2: a guest login at once.
    CLoginDlg guest(nullptr, CLoginDlg::kModeGuest);
    EXPECT_EQ(Run(guest, [] {}), 1u);
    EXPECT_EQ(CGlobalDataApp::GetInstance().GetAccount().nickname, "游客");
    lobbytest::SignOut();

    // Mode 1: the first saved account signs in by itself.
    WriteSavedAccounts(Account("alice", "secret", true, true));
    CLoginDlg autoLogin(nullptr, CLoginDlg::kModeAutoLogin);
    EXPECT_EQ(Run(autoLogin, [] {}), 1u);
    EXPECT_EQ(CGlobalDataApp::GetInstance().GetUid(), 1001u);
    lobbytest::SignOut();
    WriteSavedAccounts(Account("alice", "secret", false, false));

    // Mode 3: hidden in the tray; shown from the tray, it signs in as a guest.
    CLoginDlg tray(nullptr, CLoginDlg::kModeTray);
    bool hidden = false;
    EXPECT_EQ(Run(tray,
                  [&] {
                      PumpMessagesFor(100);
                      hidden = !tray.IsWindowVisible();
                      ::SendMessage(tray.GetHWND(), WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDBLCLK);
                  }),
              1u);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(CGlobalDataApp::GetInstance().GetAccount().nickname, "游客");
    lobbytest::SignOut();
    // 退出 of the desktop's own tray menu (StatusNotifierItem) closes it with 2.
    CLoginDlg quit(nullptr, CLoginDlg::kModeTray);
    EXPECT_EQ(Run(quit, [&] { ::SendMessage(quit.GetHWND(), WM_TRAY_NOTIFY, kTrayIconId, kTrayMenuQuit); }), 2u);

    // Registration first: a cancelled registration ends the dialog with 2; a later one does not.
    RegisterAnswered cancelled(100, 2);
    cancelled.SetRegisterFirst(true);
    EXPECT_EQ(Run(cancelled, [] {}), 2u);
    EXPECT_EQ(cancelled.registrations, 1);
    RegisterAnswered done(100, 1);
    done.SetRegisterFirst(true);
    EXPECT_EQ(Run(done,
                  [&] {
                      PumpUntil([&] { return done.registrations == 1; }, 5000);
                      done.OnBtnClickRegister();  // not first any more: cancelling keeps the dialog
                      PumpMessagesFor(100);
                      done.Close(kStuck);
                  }),
              kStuck);

    // The forgotten-password page of the user service, for the typed name.
    AfxGetConfigManager()->SetString("ZqServerList", "ussvr", "http://127.0.0.1:9", 1);
    AfxGetConfigManager()->SetString("config", "version", "1.0.0.1", 1);
    webview::SetUrlOpener(RecordUrl);
    CLoginDlg forgot(nullptr, 100);
    Run(forgot, [&] {
        Type(forgot, "UserNameEdit", "alice");
        forgot.OnBtnClickForgotPW();
        forgot.Close(2);
    });
    webview::SetUrlOpener(nullptr);
    EXPECT_EQ(g_opened, "http://127.0.0.1:9/US/FindPassword?uname=YWxpY2U=&ver=MS4wLjAuMQ==");
}

TEST_F(LoginTest, AutoLoginWithTheFirstSavedAccount) {
    WriteSavedAccounts(Account("bob", "pw", true, false));
    WriteSavedAccounts(Account("alice", "secret", true, true));
    CLoginDlg dlg(nullptr, CLoginDlg::kModeNormal);
    EXPECT_EQ(dlg.GetSavedAccounts().size(), 2u);
    std::vector<CDuiString> combo;
    UINT r = Run(dlg, [&] {
        auto* c = static_cast<CComboUI*>(UITest::Find(&dlg, "UserNameComBo"));
        for (int i = 0; c && i < c->GetCount(); ++i) combo.push_back(c->GetItemAt(i)->GetText());
    });
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(combo, (std::vector<CDuiString>{"alice", "bob"}));
    EXPECT_EQ(CGlobalDataApp::GetInstance().GetUid(), 1001u);
    // Choosing "bob" fills his name and remembered password.
    CLoginDlg again(nullptr, 100);
    r = Run(again, [&] {
        auto* c = static_cast<CComboUI*>(UITest::Find(&again, "UserNameComBo"));
        ASSERT_NE(c, nullptr);
        c->SelectItem(1);
        EXPECT_EQ(Text(again, "UserNameEdit"), "bob");
        EXPECT_EQ(Text(again, "PassWordEdit"), "pw");
        UITest::PressKey(&again, VK_ESCAPE);
    });
    EXPECT_EQ(r, 2u);
}
