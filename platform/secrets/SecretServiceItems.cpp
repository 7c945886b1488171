#include "platform/secrets/SecretServiceItems.h"

#include "platform/secrets/LibSecret.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A service proxy whose prompts are refused at once. The default one hands prompts to the
// desktop's prompter and waits for the owner's answer, which would hold the worker (and every
// secret operation queued behind it) for as long as the dialog stays open, or for the D-Bus
// timeout when no prompter can be shown.
G_BEGIN_DECLS
typedef struct {
    SecretService parent;
} PelorinNoPromptService;
typedef struct {
    SecretServiceClass parent_class;
} PelorinNoPromptServiceClass;
GType pelorin_no_prompt_service_get_type(void);
G_END_DECLS

G_DEFINE_TYPE(PelorinNoPromptService, pelorin_no_prompt_service, SECRET_TYPE_SERVICE)

namespace {

constexpr const char* promptRefused = "the secret service asked for a prompt, which this program never shows";

GVariant* refusePrompt(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error)
{
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, promptRefused);
    return nullptr;
}

void refusePromptAsync(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                       GAsyncReadyCallback callback, gpointer userData)
{
    g_task_report_new_error(self, callback, userData, reinterpret_cast<gpointer>(&refusePromptAsync),
                            G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s", promptRefused);
}

GVariant* refusedPromptResult(SecretService*, GAsyncResult* result, GError** error)
{
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

} // namespace

static void pelorin_no_prompt_service_class_init(PelorinNoPromptServiceClass* klass)
{
    auto* service = SECRET_SERVICE_CLASS(klass);
    service->prompt_sync = refusePrompt;
    service->prompt_async = refusePromptAsync;
    service->prompt_finish = refusedPromptResult;
}

static void pelorin_no_prompt_service_init(PelorinNoPromptService*) {}

namespace pelorin {
namespace {

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
struct AttributesRelease {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemsRelease {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
struct ValueRelease {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct VariantRelease {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

using Service = std::unique_ptr<SecretService, GObjectRelease>;
using Error = std::unique_ptr<GError, GErrorRelease>;
using Attributes = std::unique_ptr<GHashTable, AttributesRelease>;
using Items = std::unique_ptr<GList, ItemsRelease>;
using Value = std::unique_ptr<SecretValue, ValueRelease>;
using Variant = std::unique_ptr<GVariant, VariantRelease>;

// Items are found by service and account alone, whichever program wrote them, as a keychain
// finds a generic password by its service and account.
const SecretSchema* schema()
{
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "com.lindqvale.vantra.Secret";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

// The bus's name of whoever owns the secret service now; empty when nobody does.
std::string serviceOwner(GDBusConnection* bus)
{
    GError* error = nullptr;
    const Variant reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetNameOwner",
                                                    g_variant_new("(s)", "org.freedesktop.secrets"),
                                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
    Error owned(error);
    if (!reply)
        return {};
    const gchar* name = nullptr;
    g_variant_get(reply.get(), "(&s)", &name);
    return name ? name : "";
}

struct OpenedService {
    Service proxy;
    std::string owner;  // the daemon it was opened with
};

// Proxies kept from call to call: opening one agrees a session with the daemon (a key exchange)
// and reads its properties, which cost more than a read itself. Each is lent to one call at a
// time, the one given back last first, so calls one after another all use one proxy and reads
// side by side open only as many as ran at once.
class KeptServices {
public:
    static KeptServices& instance()
    {
        static KeptServices* const kept = new KeptServices;  // never destroyed, like the worker
        return *kept;
    }

    OpenedService take()
    {
        const std::lock_guard lock(guard_);
        if (idle_.empty())
            return {};
        OpenedService opened = std::move(idle_.back());
        idle_.pop_back();
        return opened;
    }

    void giveBack(OpenedService opened)
    {
        if (!opened.proxy)
            return;
        const std::lock_guard lock(guard_);
        idle_.push_back(std::move(opened));
    }

private:
    std::mutex guard_;
    std::vector<OpenedService> idle_;
};

bool closed(const OpenedService& opened)
{
    return g_dbus_connection_is_closed(g_dbus_proxy_get_connection(G_DBUS_PROXY(opened.proxy.get())));
}

// For the length of one call: the proxy it may use, opened or replaced by it as needed, and
// kept for the calls after it.
class LentService {
public:
    LentService() : opened_(KeptServices::instance().take()) {}
    ~LentService() { KeptServices::instance().giveBack(std::move(opened_)); }
    LentService(const LentService&) = delete;
    LentService& operator=(const LentService&) = delete;

    SecretService* afresh()
    {
        opened_ = {};
        GError* error = nullptr;
        Service service(secret_service_open_sync(pelorin_no_prompt_service_get_type(), nullptr,
                                                 SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
        Error owned(error);
        if (owned || !service)
            return nullptr;
        opened_.owner = serviceOwner(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())));
        opened_.proxy = std::move(service);
        return opened_.proxy.get();
    }

    // For a read: the kept proxy without asking the bus first. A read that finds its daemon gone
    // opens another and reads again (see `read`).
    SecretService* forRead()
    {
        if (opened_.proxy && !closed(opened_))
            return opened_.proxy.get();
        return afresh();
    }

    // For a write or a removal: the kept proxy only while the daemon it was opened with still
    // owns the service. A call that fails half way may have changed something, so these are never
    // tried twice; a restarted daemon has a new owner's name and is opened afresh before the call.
    SecretService* forChange()
    {
        if (opened_.proxy && !closed(opened_) && !opened_.owner.empty() &&
            serviceOwner(g_dbus_proxy_get_connection(G_DBUS_PROXY(opened_.proxy.get()))) == opened_.owner)
            return opened_.proxy.get();
        return afresh();
    }

private:
    OpenedService opened_;
};

// True when a call failed because the daemon the proxy was opened with is no longer there to
// answer it: nobody owns the name it was sent to, the owner now knows neither the object nor
// the session agreed with its predecessor, or the connection itself is gone.
bool serviceGone(const GError* error)
{
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
        return true;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_DISCONNECTED:
            return true;
        default:
            return false;
        }
    }
    gchar* const remote = g_dbus_error_get_remote_error(error);
    const bool noSession = remote && std::string_view(remote) == "org.freedesktop.Secret.Error.NoSession";
    g_free(remote);
    return noSession;
}

Attributes attributesOf(std::string_view service, std::string_view account)
{
    const std::string serviceText(service);
    const std::string accountText(account);
    return Attributes(secret_attributes_build(schema(), "service", serviceText.c_str(), "account",
                                              accountText.c_str(), nullptr));
}

Items search(SecretService* service, GHashTable* attributes, SecretSearchFlags flags, bool& failed)
{
    GError* error = nullptr;
    Items items(secret_service_search_sync(service, schema(), attributes, flags, nullptr, &error));
    Error owned(error);
    failed = owned != nullptr;
    return items;
}

struct PathsRelease {
    void operator()(gchar** paths) const { g_strfreev(paths); }
};
using Paths = std::unique_ptr<gchar*, PathsRelease>;

struct Attempt {
    SecretServiceItems::Reading reading;
    bool gone = false;  // the daemon asked is no longer there to answer
};

// The secret of one item, asked of the service in one call of its own. libsecret 0.20's
// `secret_service_get_secret_for_dbus_path_sync` keeps every answer it is given (about 1.3 KB a
// read), and a token is read before each request to a gateway. None when the service holds the
// secret back (the item was locked or deleted since the search).
Value secretAt(SecretService* proxy, const gchar* path, Error& failure)
{
    GError* error = nullptr;
    if (!secret_service_get_session_dbus_path(proxy) && !secret_service_ensure_session_sync(proxy, nullptr, &error)) {
        failure.reset(error);
        return {};
    }
    const gchar* paths[] = {path, nullptr};
    const Variant reply(g_dbus_proxy_call_sync(
        G_DBUS_PROXY(proxy), "GetSecrets",
        g_variant_new("(@aoo)", g_variant_new_objv(paths, -1), secret_service_get_session_dbus_path(proxy)),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error));
    failure.reset(error);
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(a{o(oayays)})")))
        return {};
    GVariantIter* secrets = nullptr;
    g_variant_get(reply.get(), "(a{o(oayays)})", &secrets);
    const gchar* itemPath = nullptr;
    GVariant* secret = nullptr;
    Value value;
    if (g_variant_iter_next(secrets, "{&o@(oayays)}", &itemPath, &secret)) {
        value.reset(secret_service_decode_dbus_secret(proxy, secret));
        g_variant_unref(secret);
    }
    g_variant_iter_free(secrets);
    return value;
}

// Two calls to the service: the paths of the matching items, unlocked and locked apart, then the
// secret of the first unlocked one. No item proxy is made, so no item's properties are read.
Attempt readOnce(SecretService* proxy, GHashTable* attributes)
{
    using Status = SecretServiceItems::Status;
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    GError* error = nullptr;
    const gboolean searched =
        secret_service_search_for_dbus_paths_sync(proxy, schema(), attributes, nullptr, &unlocked, &locked, &error);
    const Paths unlockedPaths(unlocked);
    const Paths lockedPaths(locked);
    const Error searchError(error);
    if (!searched || searchError)
        return {{}, searchError && serviceGone(searchError.get())};
    if (!unlocked || !unlocked[0])
        return {{locked && locked[0] ? Status::locked : Status::missing, {}}};
    Error secretError;
    const Value value = secretAt(proxy, unlocked[0], secretError);
    if (secretError)
        return {{}, serviceGone(secretError.get())};
    // The service holds back the secret of an item locked or deleted since the search.
    if (!value)
        return {};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return {{Status::found, std::string(bytes, length)}};
}

} // namespace

SecretServiceItems::Reading SecretServiceItems::read(std::string_view service, std::string_view account)
{
    LentService lent;
    const Attributes attributes = attributesOf(service, account);
    SecretService* proxy = lent.forRead();
    if (!proxy)
        return {};
    const Attempt first = readOnce(proxy, attributes.get());
    if (!first.gone)
        return first.reading;
    // A read changes nothing, so it is safe to ask again, once, of whoever holds the service now.
    proxy = lent.afresh();
    if (!proxy)
        return {};
    return readOnce(proxy, attributes.get()).reading;
}

bool SecretServiceItems::write(std::string_view service, std::string_view account, std::string_view secret)
{
    LentService lent;
    SecretService* const proxy = lent.forChange();
    if (!proxy)
        return false;
    const Attributes attributes = attributesOf(service, account);
    const Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    bool failed = false;
    // Update, then add only when there is nothing to update: the service's own "replace" only
    // matches items with exactly the same attributes, so an item another program wrote for this
    // service and account would be left beside a second one.
    const Items items = search(proxy, attributes.get(), SECRET_SEARCH_ALL, failed);
    if (failed)
        return false;
    for (GList* node = items.get(); node; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        if (secret_item_get_locked(item))
            return false;
        GError* error = nullptr;
        const gboolean updated = secret_item_set_secret_sync(item, value.get(), nullptr, &error);
        Error owned(error);
        if (!updated || owned)
            return false;
    }
    if (items)
        return true;
    const std::string label(service);
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(proxy, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value.get(), nullptr, &error);
    Error owned(error);
    return stored && !owned;
}

bool SecretServiceItems::remove(std::string_view service, std::string_view account)
{
    LentService lent;
    SecretService* const proxy = lent.forChange();
    if (!proxy)
        return false;
    const Attributes attributes = attributesOf(service, account);
    bool failed = false;
    // The service's own "clear" passes over locked items and answers as if there were none, which
    // would report a refused deletion as done.
    const Items items = search(proxy, attributes.get(), SECRET_SEARCH_ALL, failed);
    if (failed)
        return false;
    for (GList* node = items.get(); node; node = node->next) {
        if (secret_item_get_locked(SECRET_ITEM(node->data)))
            return false;
    }
    for (GList* node = items.get(); node; node = node->next) {
        GError* error = nullptr;
        const gboolean deleted = secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, &error);
        Error owned(error);
        if (!deleted || owned)
            return false;
    }
    return true;
}

} // namespace pelorin
