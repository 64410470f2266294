// Remembered passwords in the desktop's secret store (the Secret Service over the session bus, through
// libsecret), one item per installation and account name. Texts are GBK.
//
// A session is one use of the store (one read of the saved accounts, one save): once a call is not answered
// with what it asked (the store locked and its prompt refused, an error, no answer within the bound), the
// session asks the store nothing more and answers Refused at once, so that one read shows at most one
// unlock prompt. One exception: after a refusal the store did answer, one Clear is still tried, so that a
// secret the store would not replace does not outlive the refusal.
//
// The bound counts the store's silence only: a call ends when the store leaves it unanswered for CallBoundMs,
// but a prompt the store shows (to unlock it) is the user's time, and is waited for however long it takes.
// The calls block the calling thread, for as long as the user takes at a prompt: where windows are on screen, a
// worker's (the UI thread would not repaint meanwhile). Every method on one thread at a time, except Stop.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

struct _GAsyncResult;
struct _GCancellable;
struct _SecretService;

namespace zqconfig {

enum class SecretAnswer {
    Ok,       // done
    NoStore,  // no store answers at all: no library, no session bus, no secret service on it
    Refused,  // a store is there but did not do it (locked and not unlocked, failed, or no answer in time)
};

class SecretSession {
public:
    // `installation`: what tells this installation's items from another's (its data folder).
    explicit SecretSession(std::string installation);
    ~SecretSession();
    SecretSession(const SecretSession&) = delete;
    SecretSession& operator=(const SecretSession&) = delete;

    // Every password of this installation by account name, in one call (one unlock prompt at most). An item
    // an older run kept for an account of `adopt` under its name alone moves to this installation's key.
    SecretAnswer LoadAll(std::map<std::string, std::string>& passwords, const std::set<std::string>& adopt = {});
    // Stores (or replaces) the account's password.
    SecretAnswer Store(const std::string& account, const std::string& password);
    // Removes the account's password (Ok also when there was none); a locked one asks the store to unlock it.
    SecretAnswer Clear(const std::string& account);
    // Any thread: gives up the call under way (a prompt on screen is dismissed) and every later one (Refused).
    void Stop();
    bool Stopped();

    // How long the store may stay silent on a call (tests shorten it).
    static void SetCallBoundMs(int ms);
    static constexpr int kDefaultCallBoundMs = 10000;

private:
    SecretAnswer Done(SecretAnswer a);
    bool Open(const char* what);
    template <class Start>
    _GAsyncResult* Call(Start start);

    std::string installation_;               // UTF-8
    SecretAnswer state_ = SecretAnswer::Ok;  // NoStore or Refused once a call gave that
    bool clearOnce_ = false;                 // one Clear still goes after a refusal the store answered
    bool silent_ = false;                    // the last call got no answer in time (or was given up)
    _SecretService* service_ = nullptr;      // opened with the first call

    std::mutex stopMu_;
    bool stopped_ = false;             // guarded by stopMu_
    _GCancellable* cancel_ = nullptr;  // the call under way; guarded by stopMu_
};

}  // namespace zqconfig
