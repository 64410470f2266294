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
// and GObject's functions come from the libraries it brings.
#define VARNET_SECRET_FUNCTIONS(F)          \
    F(secret_service_get_type)              \
    F(secret_service_open)                  \
    F(secret_service_open_finish)           \
    F(secret_service_search)                \
    F(secret_service_search_finish)         \
    F(secret_service_store)                 \
    F(secret_service_store_finish)          \
    F(secret_item_delete)                   \
    F(secret_item_delete_finish)            \
    F(secret_item_get_attributes)           \
    F(secret_item_get_locked)               \
    F(secret_item_get_secret)               \
    F(secret_value_new)                     \
    F(secret_value_get)                     \
    F(secret_value_unref)                   \
    F(g_cancellable_new)                    \
    F(g_cancellable_cancel)                 \
    F(g_cancellable_is_cancelled)           \
    F(g_cancellable_source_new)             \
    F(g_dbus_proxy_get_connection)          \
    F(g_dbus_proxy_get_object_path)         \
    F(g_dbus_proxy_get_name)                \
    F(g_dbus_connection_call)               \
    F(g_dbus_connection_call_finish)        \
    F(g_dbus_connection_signal_subscribe)   \
    F(g_dbus_connection_signal_unsubscribe) \
    F(g_task_new)                           \
    F(g_task_return_pointer)                \
    F(g_task_return_error)                  \
    F(g_task_propagate_pointer)             \
    F(g_type_register_static_simple)        \
    F(g_object_ref)                         \
    F(g_object_unref)
VARNET_LAZY_LIBRARY(LibSecret, "libsecret-1.so.0", "passwords are not kept in the desktop's secret store",
                    VARNET_SECRET_FUNCTIONS)

bool SecretLibrary() {
    return LibSecret::Get().Open();
}

}  // namespace

}  // namespace zqconfig

#define VARNET_SECRET_CALL(name) VARNET_LAZY_CALL(zqconfig::LibSecret, name)
#define secret_service_get_type VARNET_SECRET_CALL(secret_service_get_type)
#define secret_service_open VARNET_SECRET_CALL(secret_service_open)
#define secret_service_open_finish VARNET_SECRET_CALL(secret_service_open_finish)
#define secret_service_search VARNET_SECRET_CALL(secret_service_search)
#define secret_service_search_finish VARNET_SECRET_CALL(secret_service_search_finish)
#define secret_service_store VARNET_SECRET_CALL(secret_service_store)
#define secret_service_store_finish VARNET_SECRET_CALL(secret_service_store_finish)
#define secret_item_delete VARNET_SECRET_CALL(secret_item_delete)
#define secret_item_delete_finish VARNET_SECRET_CALL(secret_item_delete_finish)
#define secret_item_get_attributes VARNET_SECRET_CALL(secret_item_get_attributes)
#define secret_item_get_locked VARNET_SECRET_CALL(secret_item_get_locked)
#define secret_item_get_secret VARNET_SECRET_CALL(secret_item_get_secret)
#define secret_value_new VARNET_SECRET_CALL(secret_value_new)
#define secret_value_get VARNET_SECRET_CALL(secret_value_get)
#define secret_value_unref VARNET_SECRET_CALL(secret_value_unref)
#define g_cancellable_new VARNET_SECRET_CALL(g_cancellable_new)
#define g_cancellable_cancel VARNET_SECRET_CALL(g_cancellable_cancel)
#define g_cancellable_is_cancelled VARNET_SECRET_CALL(g_cancellable_is_cancelled)
#define g_cancellable_source_new VARNET_SECRET_CALL(g_cancellable_source_new)
#define g_dbus_proxy_get_connection VARNET_SECRET_CALL(g_dbus_proxy_get_connection)
#define g_dbus_proxy_get_object_path VARNET_SECRET_CALL(g_dbus_proxy_get_object_path)
#define g_dbus_proxy_get_name VARNET_SECRET_CALL(g_dbus_proxy_get_name)
#define g_dbus_connection_call VARNET_SECRET_CALL(g_dbus_connection_call)
#define g_dbus_connection_call_finish VARNET_SECRET_CALL(g_dbus_connection_call_finish)
#define g_dbus_connection_signal_subscribe VARNET_SECRET_CALL(g_dbus_connection_signal_subscribe)
#define g_dbus_connection_signal_unsubscribe VARNET_SECRET_CALL(g_dbus_connection_signal_unsubscribe)
#define g_task_new VARNET_SECRET_CALL(g_task_new)
#define g_task_return_pointer VARNET_SECRET_CALL(g_task_return_pointer)
#define g_task_return_error VARNET_SECRET_CALL(g_task_return_error)
#define g_task_propagate_pointer VARNET_SECRET_CALL(g_task_propagate_pointer)
#define g_type_register_static_simple VARNET_SECRET_CALL(g_type_register_static_simple)
#define ObjectRef VARNET_SECRET_CALL(g_object_ref)
#define ObjectUnref VARNET_SECRET_CALL(g_object_unref)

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

// One call of the store at a time, on a context of its own, so that its answers (and a prompt's) are taken
// here and nowhere else. What the call waits for is kept with the lock: the thread that holds it runs the
// call's callbacks, from its wait.
varnet::Mutex g_callMutex;

GMainContext* CallContext() REQUIRES(g_callMutex) {
    static GMainContext* context = g_main_context_new();
    return context;
}

// The call under way: the time by which the store must have answered, unless the user is at its prompt.
struct Watch {
    gint64 deadline = 0;  // monotonic microseconds
    int prompts = 0;      // prompts on screen: the bound does not run
};
Watch g_watch;  // only with g_callMutex held

void Heard() {
    g_watch.deadline = g_get_monotonic_time() + gint64(g_boundMs.load()) * 1000;
}

GQuark DBusErrors() {
    return g_quark_from_static_string("g-dbus-error-quark");
}

// ---- prompts

// A prompt of the store (to unlock it): Prompt() is a call like any other, bounded by the store's silence;
// between its answer and the Completed signal the prompt is on screen and the user's, and is waited for until
// the user answers it, the store leaves the bus, or the call is given up (the prompt is dismissed then).
struct PromptRun {
    GTask* task = nullptr;
    GDBusConnection* bus = nullptr;
    std::string name, path;
    GVariantType* type = nullptr;  // what the prompt's result must be, or none
    GSource* cancelled = nullptr;  // on this call's context
    guint completed = 0, vanished = 0;
    bool shown = false, done = false;
    int refs = 2;  // the run, and the Prompt() call's answer
};

void Release(PromptRun* run) {
    if (--run->refs > 0) return;
    if (run->type) g_variant_type_free(run->type);
    ObjectUnref(run->bus);
    delete run;
}

void Dismiss(PromptRun* run) {
    g_dbus_connection_call(run->bus, run->name.c_str(), run->path.c_str(), "org.freedesktop.Secret.Prompt", "Dismiss",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, g_boundMs.load(), nullptr, nullptr,
                           nullptr);
}

// Ends the run with `result` (taken) or `error` (taken).
void Finish(PromptRun* run, GVariant* result, GError* error) {
    if (run->done) {
        if (result) g_variant_unref(result);
        if (error) g_error_free(error);
        return;
    }
    run->done = true;
    if (run->shown && g_watch.prompts > 0) {
        --g_watch.prompts;
        Heard();  // the bound starts again with the user's answer
    }
    g_dbus_connection_signal_unsubscribe(run->bus, run->completed);
    g_dbus_connection_signal_unsubscribe(run->bus, run->vanished);
    if (run->cancelled) {
        g_source_destroy(run->cancelled);
        g_source_unref(run->cancelled);
        run->cancelled = nullptr;
    }
    if (result && run->type && !g_variant_is_of_type(result, run->type)) {
        g_variant_unref(result);
        result = nullptr;
        error =
            g_error_new_literal(DBusErrors(), G_DBUS_ERROR_INVALID_SIGNATURE, "the prompt's result is of another type");
    }
    if (error) g_task_return_error(run->task, error);
    else g_task_return_pointer(run->task, result, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    ObjectUnref(run->task);
    Release(run);
}

void OnPrompted(GObject*, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<PromptRun*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(run->bus, result, &error);
    if (reply) g_variant_unref(reply);
    if (run->done) {
        if (!error) Dismiss(run);  // given up before it was on screen
    } else {
        if (error) {
            Dismiss(run);
            Finish(run, nullptr, error);
            error = nullptr;
        } else {
            run->shown = true;  // the user's time from here
            ++g_watch.prompts;
        }
    }
    if (error) g_error_free(error);
    Release(run);
}

void OnCompleted(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    auto* run = static_cast<PromptRun*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
    gboolean dismissed = FALSE;
    GVariant* result = nullptr;
    g_variant_get(parameters, "(bv)", &dismissed, &result);
    if (dismissed) {
        g_variant_unref(result);
        Finish(run, nullptr, g_error_new_literal(DBusErrors(), G_DBUS_ERROR_ACCESS_DENIED, "the prompt was dismissed"));
    } else {
        Finish(run, result, nullptr);
    }
}

void OnOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer data) {
    const gchar *name = nullptr, *before = nullptr, *after = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
    if (*after) return;
    Finish(static_cast<PromptRun*>(data), nullptr,
           g_error_new_literal(DBusErrors(), G_DBUS_ERROR_FAILED, "the store left while its prompt was up"));
}

gboolean OnCancelled(GCancellable*, gpointer data) {
    auto* run = static_cast<PromptRun*>(data);
    if (run->shown) Dismiss(run);
    Finish(run, nullptr,
           g_error_new_literal(g_quark_from_static_string("g-io-error-quark"), G_IO_ERROR_CANCELLED,
                               "the prompt was given up"));
    return G_SOURCE_REMOVE;
}

void PromptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* type, GCancellable* cancellable,
                 GAsyncReadyCallback callback, gpointer data) {
    auto* proxy = reinterpret_cast<GDBusProxy*>(prompt);
    auto* run = new PromptRun;
    run->task = g_task_new(self, cancellable, callback, data);
    run->bus = static_cast<GDBusConnection*>(ObjectRef(g_dbus_proxy_get_connection(proxy)));
    run->name = g_dbus_proxy_get_name(proxy);
    run->path = g_dbus_proxy_get_object_path(proxy);
    if (type) run->type = g_variant_type_copy(type);
    run->completed = g_dbus_connection_signal_subscribe(run->bus, run->name.c_str(), "org.freedesktop.Secret.Prompt",
                                                        "Completed", run->path.c_str(), nullptr,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, OnCompleted, run, nullptr);
    run->vanished = g_dbus_connection_signal_subscribe(run->bus, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                       "NameOwnerChanged", "/org/freedesktop/DBus", run->name.c_str(),
                                                       G_DBUS_SIGNAL_FLAGS_NONE, OnOwnerChanged, run, nullptr);
    if (cancellable) {
        run->cancelled = g_cancellable_source_new(cancellable);
        g_source_set_callback(run->cancelled, G_SOURCE_FUNC(OnCancelled), run, nullptr);
        g_source_attach(run->cancelled, g_main_context_get_thread_default());
    }
    g_dbus_connection_call(run->bus, run->name.c_str(), run->path.c_str(), "org.freedesktop.Secret.Prompt", "Prompt",
                           g_variant_new("(s)", ""), G_VARIANT_TYPE("()"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           g_boundMs.load(), nullptr, OnPrompted, run);
}

GVariant* PromptFinish(SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(reinterpret_cast<GTask*>(result), error));
}

void InitServiceClass(gpointer klass, gpointer) {
    auto* service = static_cast<SecretServiceClass*>(klass);
    service->prompt_async = PromptAsync;
    service->prompt_finish = PromptFinish;
}

// The store's service with prompts as above (the library's own would be given up with the call's bound).
GType ServiceType() {
    static const GType type =
        g_type_register_static_simple(secret_service_get_type(), "VarnetSecretService", sizeof(SecretServiceClass),
                                      InitServiceClass, sizeof(SecretService), nullptr, GTypeFlags(0));
    return type;
}

// ---- calls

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

gboolean Wake(gpointer) {
    return G_SOURCE_REMOVE;
}

// Waits on the context until the call answered or the store was silent past the deadline (never while a
// prompt is on screen); false when it was.
bool Wait(GMainContext* context, const Pending* p) {
    while (!p->result) {
        if (g_watch.prompts > 0) {
            g_main_context_iteration(context, TRUE);
            continue;
        }
        const gint64 left = g_watch.deadline - g_get_monotonic_time();
        if (left <= 0) return false;
        GSource* timer = g_timeout_source_new(guint((left + 999) / 1000));
        g_source_set_callback(timer, Wake, nullptr, nullptr);
        g_source_attach(timer, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    return true;
}

GHashTable* Attributes(std::initializer_list<std::pair<const char*, const std::string*>> list) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (const auto& [key, value] : list) g_hash_table_insert(table, g_strdup(key), g_strdup(value->c_str()));
    return table;
}

}  // namespace

// Starts a call with start(cancellable, callback, data) and waits for its answer while the store does not
// stay silent past the bound; the answer (the caller unrefs it), or nullptr when none came (the call is
// cancelled then: a prompt on screen is dismissed).
template <class Start>
GAsyncResult* SecretSession::Call(Start start) {
    GCancellable* cancel = g_cancellable_new();
    {
        std::lock_guard<std::mutex> lock(stopMu_);
        if (stopped_) {
            ObjectUnref(cancel);
            silent_ = true;
            return nullptr;
        }
        cancel_ = cancel;
    }
    varnet::MutexLock lock(g_callMutex);
    GMainContext* context = CallContext();
    g_main_context_push_thread_default(context);
    auto* p = new Pending;
    g_watch.prompts = 0;
    Heard();
    start(cancel, OnAnswer, p);
    silent_ = !Wait(context, p);
    if (silent_ || g_cancellable_is_cancelled(cancel)) {
        silent_ = true;
        g_cancellable_cancel(cancel);
        g_watch.deadline = g_get_monotonic_time() + 1000 * 1000;
        Wait(context, p);  // a cancelled call ends at once
    }
    GAsyncResult* result = p->result && !silent_ ? static_cast<GAsyncResult*>(ObjectRef(p->result)) : nullptr;
    Release(p);
    g_main_context_pop_thread_default(context);
    {
        std::lock_guard<std::mutex> stop(stopMu_);
        cancel_ = nullptr;
    }
    ObjectUnref(cancel);
    return result;
}

void SecretSession::SetCallBoundMs(int ms) {
    g_boundMs = ms > 0 ? ms : kDefaultCallBoundMs;
}

SecretSession::SecretSession(std::string installation) {
    if (!Convert(installation, "UTF-8", "GBK", installation_)) installation_ = installation;
}

SecretSession::~SecretSession() {
    if (service_) ObjectUnref(service_);
}

void SecretSession::Stop() {
    std::lock_guard<std::mutex> lock(stopMu_);
    stopped_ = true;
    if (cancel_) g_cancellable_cancel(cancel_);
}

bool SecretSession::Stopped() {
    std::lock_guard<std::mutex> lock(stopMu_);
    return stopped_;
}

SecretAnswer SecretSession::Done(SecretAnswer a) {
    if (a == SecretAnswer::Ok) return a;
    clearOnce_ = state_ == SecretAnswer::Ok && a == SecretAnswer::Refused && !silent_;
    state_ = a;
    return a;
}

// The session's service, opened on the first call.
bool SecretSession::Open(const char* what) {
    if (service_) return true;
    if (!SecretLibrary()) {
        Done(Failed(what, SecretAnswer::NoStore, "no libsecret"));
        return false;
    }
    GAsyncResult* result = Call([&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_service_open(ServiceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancel, done, data);
    });
    if (!result) {
        Done(Failed(what, SecretAnswer::Refused, "no answer in time"));
        return false;
    }
    GError* error = nullptr;
    service_ = secret_service_open_finish(result, &error);
    ObjectUnref(result);
    if (!service_) Done(Failed(what, error));
    return service_ != nullptr;
}

SecretAnswer SecretSession::LoadAll(std::map<std::string, std::string>& passwords, const std::set<std::string>& adopt) {
    passwords.clear();
    if (state_ != SecretAnswer::Ok) return state_;
    if (!Open("zqconfig::LoadAll")) return state_;
    // Every item of the program's: this installation's, and those of older runs that knew no installation.
    GHashTable* none = Attributes({});
    GAsyncResult* result = Call([&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_service_search(service_, Schema(), none,
                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                              cancel, done, data);
    });
    g_hash_table_unref(none);
    if (!result) return Done(Failed("zqconfig::LoadAll", SecretAnswer::Refused, "no answer in time"));
    GError* error = nullptr;
    GList* items = secret_service_search_finish(service_, result, &error);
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
        silent_ = false;  // an answer: the store stays locked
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
    std::string name, secret;
    if (!Convert(account, "UTF-8", "GBK", name) || !Convert(password, "UTF-8", "GBK", secret))
        return Failed("zqconfig::Store", SecretAnswer::Refused, "not GBK text");
    if (!Open("zqconfig::Store")) return state_;
    const std::string label = "Varnet: " + name;
    GHashTable* attributes = Attributes({{"installation", &installation_}, {"account", &name}});
    SecretValue* value = secret_value_new(secret.c_str(), gssize(secret.size()), "text/plain");
    std::memset(secret.data(), 0, secret.size());
    GAsyncResult* result = Call([&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_service_store(service_, Schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value, cancel,
                             done, data);
    });
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!result) return Done(Failed("zqconfig::Store", SecretAnswer::Refused, "no answer in time"));
    GError* error = nullptr;
    const bool stored = secret_service_store_finish(service_, result, &error);
    ObjectUnref(result);
    if (!stored) return Done(Failed("zqconfig::Store", error));
    return SecretAnswer::Ok;
}

SecretAnswer SecretSession::Clear(const std::string& account) {
    const bool once = clearOnce_;
    clearOnce_ = false;
    if (state_ != SecretAnswer::Ok && !once) return state_;
    std::string name;
    if (!Convert(account, "UTF-8", "GBK", name))
        return Failed("zqconfig::Clear", SecretAnswer::Refused, "not GBK text");
    if (!Open("zqconfig::Clear")) return state_;
    // Each item, locked ones too (the library's own clear passes those by): the store is asked to unlock them
    // (a prompt, only where such an item is there), then each goes in a call of its own.
    GHashTable* attributes = Attributes({{"installation", &installation_}, {"account", &name}});
    GAsyncResult* result = Call([&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        secret_service_search(service_, Schema(), attributes,
                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), cancel, done, data);
    });
    g_hash_table_unref(attributes);
    if (!result) return Done(Failed("zqconfig::Clear", SecretAnswer::Refused, "no answer in time"));
    GError* error = nullptr;
    GList* items = secret_service_search_finish(service_, result, &error);
    ObjectUnref(result);
    for (GList* i = items; i && !error; i = i->next) {
        auto* item = static_cast<SecretItem*>(i->data);
        GAsyncResult* deleted = Call([&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            secret_item_delete(item, cancel, done, data);
        });
        if (!deleted) {
            g_list_free_full(items, [](gpointer item) { ObjectUnref(item); });
            return Done(Failed("zqconfig::Clear", SecretAnswer::Refused, "no answer in time"));
        }
        if (!secret_item_delete_finish(item, deleted, &error) && !error)
            error = g_error_new_literal(DBusErrors(), G_DBUS_ERROR_FAILED, "the item stayed");
        ObjectUnref(deleted);
    }
    g_list_free_full(items, [](gpointer item) { ObjectUnref(item); });
    if (error) return Done(Failed("zqconfig::Clear", error));
    return SecretAnswer::Ok;
}

}  // namespace zqconfig
