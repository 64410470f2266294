#include "SecretStore.h"

#include <libsecret/secret.h>

#include <atomic>
#include <cstring>

#include "LazyLibrary.h"
#include "ThreadAnnotations.h"
#include "ZqLog.h"

namespace zqconfig {

namespace {

// The secret service's library, opened with the first password stored or looked up, not at start-up; GIO's
// functions come from the libraries it brings.
#define VARNET_SECRET_FUNCTIONS(F)   \
    F(secret_password_clear)         \
    F(secret_password_clear_finish)  \
    F(secret_password_search)        \
    F(secret_password_search_finish) \
    F(secret_password_store)         \
    F(secret_password_store_finish)  \
    F(secret_item_delete)            \
    F(secret_item_delete_finish)     \
    F(secret_item_get_attributes)    \
    F(secret_item_get_locked)        \
    F(secret_item_get_secret)        \
    F(secret_value_get)              \
    F(secret_value_unref)            \
    F(g_cancellable_new)             \
    F(g_cancellable_cancel)          \
    F(g_object_ref)                  \
    F(g_object_unref)
VARNET_LAZY_LIBRARY(LibSecret, "libsecret-1.so.0", "passwords are not kept in the desktop's secret store",
                    VARNET_SECRET_FUNCTIONS)

bool SecretLibrary() {
    return LibSecret::Get().Open();
}

}  // namespace

}  // namespace zqconfig

#define secret_password_clear VARNET_LAZY_CALL(zqconfig::LibSecret, secret_password_clear)
#define secret_password_clear_finish VARNET_LAZY_CALL(zqconfig::LibSecret, secret_password_clear_finish)
#define secret_password_search VARNET_LAZY_CALL(zqconfig::LibSecret, secret_password_search)
#define secret_password_search_finish VARNET_LAZY_CALL(zqconfig::LibSecret, secret_password_search_finish)
#define secret_password_store VARNET_LAZY_CALL(zqconfig::LibSecret, secret_password_store)
#define secret_password_store_finish VARNET_LAZY_CALL(zqconfig::LibSecret, secret_password_store_finish)
#define secret_item_delete VARNET_LAZY_CALL(zqconfig::LibSecret, secret_item_delete)
#define secret_item_delete_finish VARNET_LAZY_CALL(zqconfig::LibSecret, secret_item_delete_finish)
#define secret_item_get_attributes VARNET_LAZY_CALL(zqconfig::LibSecret, secret_item_get_attributes)
#define secret_item_get_locked VARNET_LAZY_CALL(zqconfig::LibSecret, secret_item_get_locked)
#define secret_item_get_secret VARNET_LAZY_CALL(zqconfig::LibSecret, secret_item_get_secret)
#define secret_value_get VARNET_LAZY_CALL(zqconfig::LibSecret, secret_value_get)
#define secret_value_unref VARNET_LAZY_CALL(zqconfig::LibSecret, secret_value_unref)
#define g_cancellable_new VARNET_LAZY_CALL(zqconfig::LibSecret, g_cancellable_new)
#define g_cancellable_cancel VARNET_LAZY_CALL(zqconfig::LibSecret, g_cancellable_cancel)
#define ObjectRef VARNET_LAZY_CALL(zqconfig::LibSecret, g_object_ref)
#define ObjectUnref VARNET_LAZY_CALL(zqconfig::LibSecret, g_object_unref)

namespace zqconfig {

namespace {

const char kLog[] = "Config.txt";
std::atomic<int> g_boundMs{SecretSession::kDefaultCallBoundMs};

const SecretSchema* Schema() {
    static const SecretSchema schema = {"net.varnet.Password",
                                        SECRET_SCHEMA_NONE,
                                        {{"installation", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

bool Convert(const std::string& in, const char* to, const char* from, std::string& out) {
    gsize written = 0;
    GError* error = nullptr;
    gchar* text = g_convert(in.data(), gssize(in.size()), to, from, nullptr, &written, &error);
    if (!text) {
        g_clear_error(&error);
        return false;
    }
    out.assign(text, written);
    g_free(text);
    return true;
}

// What an error says about the store: no store at all where the bus or the service is missing (the bus
// transport's errors, or the bus's own "no such service"); otherwise a store that refused.
SecretAnswer Classify(const GError* error) {
    if (!error) return SecretAnswer::Refused;
    if (error->domain == g_quark_from_static_string("g-io-error-quark"))
        return error->code == G_IO_ERROR_CANCELLED || error->code == G_IO_ERROR_TIMED_OUT ? SecretAnswer::Refused
                                                                                          : SecretAnswer::NoStore;
    if (error->domain == g_quark_from_static_string("g-dbus-error-quark")) {
        const int code = error->code;
        if (code == G_DBUS_ERROR_SERVICE_UNKNOWN || code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
            code == G_DBUS_ERROR_NO_SERVER || code == G_DBUS_ERROR_BAD_ADDRESS ||
            (code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED && code <= G_DBUS_ERROR_SPAWN_FAILED))
            return SecretAnswer::NoStore;
    }
    return SecretAnswer::Refused;
}

// Logs why the store did not do it (never the secret).
SecretAnswer Failed(const char* what, SecretAnswer answer, const char* why) {
    PJ_Log(kLog, LOG_INFO, what, answer == SecretAnswer::NoStore ? "密码库不可用: %s" : "密码库未应答或拒绝: %s",
           why ? why : "");
    return answer;
}

SecretAnswer Failed(const char* what, GError* error) {
    const SecretAnswer answer = Failed(what, Classify(error), error && error->message ? error->message : "");
    g_clear_error(&error);
    return answer;
}

// One call of the store at a time, on a context of its own, so that its answers (and an unlock prompt's)
// are taken here and nowhere else.
varnet::Mutex g_callMutex;

GMainContext* CallContext() REQUIRES(g_callMutex) {
    static GMainContext* context = g_main_context_new();
    return context;
}

// One call under way; its answer may come after the caller gave up waiting, so the call and the caller
// each hold a reference.
struct Pending {
    GAsyncResult* result = nullptr;
    int refs = 2;
};

void Release(Pending* p) {
    if (--p->refs > 0) return;
    if (p->result) ObjectUnref(p->result);
    delete p;
}

void OnAnswer(GObject*, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    p->result = static_cast<GAsyncResult*>(ObjectRef(result));
    Release(p);
}

gboolean OnBound(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

// Waits on the context until the call answered or `ms` passed.
void Wait(GMainContext* context, const Pending* p, int ms) {
    bool over = false;
    GSource* timer = g_timeout_source_new(guint(ms));
    g_source_set_callback(timer, OnBound, &over, nullptr);
    g_source_attach(timer, context);
    while (!p->result && !over) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
}

// Starts a call with start(cancellable, callback, data) and waits for its answer at most the bound; the
// answer (the caller unrefs it), or nullptr when none came in time (the call is cancelled then).
template <class Start>
GAsyncResult* Call(Start start) {
    varnet::MutexLock lock(g_callMutex);
    GMainContext* context = CallContext();
    g_main_context_push_thread_default(context);
    GCancellable* cancel = g_cancellable_new();
    auto* p = new Pending;
    start(cancel, OnAnswer, p);
    Wait(context, p, g_boundMs.load());
    if (!p->result) {
        g_cancellable_cancel(cancel);
        Wait(context, p, 1000);  // a cancelled call ends at once (an unlock prompt is dismissed)
    }
    GAsyncResult* result = p->result ? static_cast<GAsyncResult*>(ObjectRef(p->result)) : nullptr;
    Release(p);
    ObjectUnref(cancel);
    g_main_context_pop_thread_default(context);
    return result;
}

}  // namespace

void SecretSession::SetCallBoundMs(int ms) {
    g_boundMs = ms > 0 ? ms : kDefaultCallBoundMs;
}

SecretSession::SecretSession(std::string installation) {
    if (!Convert(installation, "UTF-8", "GBK", installation_)) installation_ = installation;
}

SecretAnswer SecretSession::Done(SecretAnswer a) {
    if (a != SecretAnswer::Ok) state_ = a;
    return a;
}

SecretAnswer SecretSession::LoadAll(std::map<std::string, std::string>& passwords, const std::set<std::string>& adopt) {
    passwords.clear();
    if (state_ != SecretAnswer::Ok) return state_;
    if (!SecretLibrary()) return Done(Failed("zqconfig::LoadAll", SecretAnswer::NoStore, "no libsecret"));
    // Every item of the program's: this installation's, and those of older runs that knew no installation.
    GAsyncResult* result = Call([&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_password_search(Schema(),
                               SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                               cancel, done, data, nullptr);
    });
    if (!result) return Done(Failed("zqconfig::LoadAll", SecretAnswer::Refused, "no answer in time"));
    GError* error = nullptr;
    GList* items = secret_password_search_finish(result, &error);
    ObjectUnref(result);
    if (error) return Done(Failed("zqconfig::LoadAll", error));
    bool locked = false;
    std::map<std::string, std::pair<std::string, SecretItem*>> older;  // account -> (password, item)
    for (GList* i = items; i; i = i->next) {
        auto* item = static_cast<SecretItem*>(i->data);
        GHashTable* attributes = secret_item_get_attributes(item);
        const char* account =
            attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "account")) : nullptr;
        const char* installation =
            attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "installation")) : nullptr;
        std::string name, password;
        if (account && (!installation || installation_ == installation) && Convert(account, "GBK", "UTF-8", name)) {
            SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
            gsize size = 0;
            const gchar* secret = value ? secret_value_get(value, &size) : nullptr;
            if (!value) locked = true;  // its unlock prompt was refused
            else if (secret && Convert(std::string(secret, size), "GBK", "UTF-8", password)) {
                if (installation) passwords[name] = password;
                else if (adopt.count(name)) older[name] = {password, item};
            }
            if (value) secret_value_unref(value);
        }
        if (attributes) g_hash_table_unref(attributes);
    }
    if (locked) {
        g_list_free_full(items, [](gpointer item) { ObjectUnref(item); });
        return Done(Failed("zqconfig::LoadAll", SecretAnswer::Refused, "the store stays locked"));
    }
    // An older run's item of a listed account moves to this installation's key.
    for (auto& [name, kept] : older) {
        if (passwords.count(name)) continue;
        passwords[name] = kept.first;
        if (Store(name, kept.first) != SecretAnswer::Ok) break;
        SecretItem* item = kept.second;
        GAsyncResult* deleted = Call([&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            secret_item_delete(item, cancel, done, data);
        });
        if (!deleted) break;
        secret_item_delete_finish(item, deleted, nullptr);
        ObjectUnref(deleted);
    }
    g_list_free_full(items, [](gpointer item) { ObjectUnref(item); });
    return SecretAnswer::Ok;
}

SecretAnswer SecretSession::Store(const std::string& account, const std::string& password) {
    if (state_ != SecretAnswer::Ok) return state_;
    if (!SecretLibrary()) return Done(Failed("zqconfig::Store", SecretAnswer::NoStore, "no libsecret"));
    std::string name, secret;
    if (!Convert(account, "UTF-8", "GBK", name) || !Convert(password, "UTF-8", "GBK", secret))
        return Failed("zqconfig::Store", SecretAnswer::Refused, "not GBK text");
    const std::string label = "Varnet: " + name;
    GAsyncResult* result = Call([&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_password_store(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancel, done, data,
                              "installation", installation_.c_str(), "account", name.c_str(), nullptr);
    });
    std::memset(secret.data(), 0, secret.size());
    if (!result) return Done(Failed("zqconfig::Store", SecretAnswer::Refused, "no answer in time"));
    GError* error = nullptr;
    const bool stored = secret_password_store_finish(result, &error);
    ObjectUnref(result);
    if (!stored) return Done(Failed("zqconfig::Store", error));
    return SecretAnswer::Ok;
}

SecretAnswer SecretSession::Clear(const std::string& account) {
    if (state_ != SecretAnswer::Ok) return state_;
    if (!SecretLibrary()) return Done(Failed("zqconfig::Clear", SecretAnswer::NoStore, "no libsecret"));
    std::string name;
    if (!Convert(account, "UTF-8", "GBK", name))
        return Failed("zqconfig::Clear", SecretAnswer::Refused, "not GBK text");
    GAsyncResult* result = Call([&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_password_clear(Schema(), cancel, done, data, "installation", installation_.c_str(), "account",
                              name.c_str(), nullptr);
    });
    if (!result) return Done(Failed("zqconfig::Clear", SecretAnswer::Refused, "no answer in time"));
    GError* error = nullptr;
    secret_password_clear_finish(result, &error);  // false without an error: there was none
    ObjectUnref(result);
    if (error) return Done(Failed("zqconfig::Clear", error));
    return SecretAnswer::Ok;
}

}  // namespace zqconfig
