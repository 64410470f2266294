// Remembered passwords in the desktop's secret store (the Secret Service over the session bus, through
// libsecret), one item per installation and account name. Texts are GBK.
//
// A session is one use of the store (one read of the saved accounts, one save): once a call is not answered
// with what it asked (the store locked and its prompt refused, an error, no answer within the bound), the
// session asks the store nothing more and answers Refused at once, so that one read shows at most one
// unlock prompt. Every call waits at most CallBoundMs for the store. UI thread (or any one thread).
#pragma once

#include <map>
#include <set>
#include <string>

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
    // Every password of this installation by account name, in one call (one unlock prompt at most). An item
    // an older run kept for an account of `adopt` under its name alone moves to this installation's key.
    SecretAnswer LoadAll(std::map<std::string, std::string>& passwords, const std::set<std::string>& adopt = {});
    // Stores (or replaces) the account's password.
    SecretAnswer Store(const std::string& account, const std::string& password);
    // Removes the account's password (Ok also when there was none).
    SecretAnswer Clear(const std::string& account);

    // How long one call may wait for the store (tests shorten it).
    static void SetCallBoundMs(int ms);
    static constexpr int kDefaultCallBoundMs = 10000;

private:
    SecretAnswer Done(SecretAnswer a);

    std::string installation_;               // UTF-8
    SecretAnswer state_ = SecretAnswer::Ok;  // NoStore or Refused once a call gave that
};

}  // namespace zqconfig
