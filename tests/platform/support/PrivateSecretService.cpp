/*
 * Gives the tests a real keyring daemon in a private D-Bus session, with its files in a temporary
 * folder. The first use starts a shell helper, reads the bus address it prints and puts that in
 * this process's environment, which later session bus connections follow; nothing here may open
 * the bus before that. From then on the methods lock, unlock, restart or stop the keyring by bus
 * calls, or write and count items through libsecret. While the keyring is stopped, a second
 * connection holds its bus name, and restarting takes it back. The whole process shares one
 * service, so the fixture unlocks it after each test and builds account names from the test's own
 * name.
 */
#include "tests/platform/support/PrivateSecretService.h"

#include "platform/secrets/LibSecret.h"
#include "tests/platform/support/KeyringSessionScript.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pelorin::test {
namespace {

// Run by `sh -c`, with the temporary folder as $1: the keyring's private session, whose bus
// address goes to the test program; the folder goes when the program's end of stdin closes.
std::string helperScript()
{
    // A signal meant for the test program (a timeout, ^C) must not cut the clean-up short:
    // everything here ignores them and ends when the program's end of the pipe closes.
    return std::string("trap '' HUP INT TERM\ndir=$1\ninner='") + keyringSessionScript +
           "'\ndbus-run-session -- sh -c \"$inner\" 2>\"$dir/helper.log\" ||\n"
           "    echo \"error $(tail -c 4000 \"$dir/helper.log\" | tr \"\\n\" \" \")\"\n"
           "rm -rf \"$dir\"\n";
}

// This and the two releases below serve as deleters for unique_ptr, which skips them for a null
// pointer. A failed call's null result can therefore be wrapped without a check.
struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
struct VariantRelease {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Error = std::unique_ptr<GError, GErrorRelease>;
using Variant = std::unique_ptr<GVariant, VariantRelease>;
using Service = std::unique_ptr<SecretService, GObjectRelease>;

// Returns an empty string on success and the reason otherwise. Creates one level only, and a
// folder that already exists counts as a failure.
std::string makeFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0700) == 0 ? std::string() : "mkdir " + path + ": " + std::strerror(errno);
}

// The process's session bus connection, held for good: the keyring ties a session to the
// connection that opened it, and a connection nobody holds is closed and replaced.
GDBusConnection* sessionBus()
{
    // Opened on the first call and kept even if that gave null, so the bus address must be in the
    // environment by then.
    static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

// Sends one blocking call to the secret service, at most 10 s long, and takes over the floating
// `arguments` in every case. A failure is recorded in the running test and gives null; so does a
// reply whose type is not `replyType`, so callers can unpack a non-null reply without checking its
// shape.
Variant call(const char* interface, const char* method, GVariant* arguments, const char* replyType,
             const char* path = "/org/freedesktop/secrets")
{
    if (!sessionBus()) {
        // The bus call would have consumed the floating arguments; without a bus they are made an
        // owned reference and dropped here, or they would leak.
        if (arguments)
            g_variant_unref(g_variant_ref_sink(arguments));
        ADD_FAILURE() << "no session bus";
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(sessionBus(), "org.freedesktop.secrets", path, interface, method,
                                                  arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 10000,
                                                  nullptr, &error);
    Error owned(error);
    if (owned)
        ADD_FAILURE() << interface << "." << method << ": " << owned->message;
    return Variant(reply);
}

std::string defaultCollectionPath()
{
    const Variant reply =
        call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (!reply)
        return {};
    const gchar* path = nullptr;
    // "&o" lends a pointer into the reply; the returned string is copied from it before the reply
    // is released.
    g_variant_get(reply.get(), "(&o)", &path);
    return path;
}

// Who owns the secret service's name now; empty when nobody does.
std::string serviceOwner()
{
    // An error is the normal answer while nobody owns the name, so it is freed without failing the
    // test. The question goes to the bus itself and so does not start a keyring through
    // activation.
    GError* error = nullptr;
    const Variant reply(g_dbus_connection_call_sync(sessionBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetNameOwner",
                                                    g_variant_new("(s)", "org.freedesktop.secrets"),
                                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                    &error));
    Error owned(error);
    const gchar* name = nullptr;
    if (reply)
        g_variant_get(reply.get(), "(&s)", &name);
    return name ? name : "";
}

// Waits for the name to pass from `before` to another owner, polling the bus. The bound only ends
// a hang: a daemon's start or exit on a busy computer may take seconds.
bool ownerChangesFrom(const std::string& before, const char* what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string now = serviceOwner();
        // No owner means the old one has gone and the new one is not there yet, so the wait goes
        // on. Bus names of connections are not reused: from ":1.3", an empty answer keeps polling
        // and ":1.9" ends it. If `before` is empty, the first owner of any kind will do.
        if (!now.empty() && now != before)
            return true;
        ::usleep(25'000);
    }
    ADD_FAILURE() << what << " did not own the secret service within 60 s";
    return false;
}

// Calls the bus daemon itself over the given connection, since names are requested and released
// for the connection that asks. Consumes the floating arguments; null means a failure already
// recorded in the test.
Variant busCall(GDBusConnection* connection, const char* method, GVariant* arguments, const char* replyType)
{
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE(replyType),
                                              G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error));
    Error owned(error);
    if (owned)
        ADD_FAILURE() << "org.freedesktop.DBus." << method << ": " << owned->message;
    return reply;
}

// The stand-in's own connection: the process's shared one is the stores', and a call they sent
// to themselves would be answered by that same connection. Calls to an object nobody registered
// are answered as unknown by the connection's own thread, whatever the test's thread is doing.
Variant standInCall(const char* method, GVariant* arguments, const char* replyType)
{
    // Made once and held for good: the bus drops a connection's names and its places in their
    // queues when it closes. The message bus flag has GIO introduce the connection to the bus,
    // which gives it a name of its own.
    static GDBusConnection* const standIn = [] {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        Error owned(error);
        if (owned)
            ADD_FAILURE() << "a second connection to the private bus: " << owned->message;
        return connection;
    }();
    if (!standIn) {
        g_variant_unref(g_variant_ref_sink(arguments));
        return nullptr;
    }
    return busCall(standIn, method, arguments, replyType);
}

Service openService()
{
    GError* error = nullptr;
    // A fresh proxy for each caller, with a session already opened so that secrets can be
    // transferred. Failure gives null and records nothing; callers turn it into their own false or
    // -1.
    Service service(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    Error owned(error);
    return service;
}

GHashTable* attributes(const std::string& service, const std::string& account)
{
    // The table frees its keys and values with g_free, so literals and the callers' strings go in
    // as copies. The caller releases the table.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.c_str()));
    return table;
}

} // namespace

PrivateSecretService& PrivateSecretService::instance()
{
    // Never destroyed: the helper's input pipe stays open until the process ends, and its closing
    // is what starts the clean-up. A failed start is kept as well and not tried again.
    static PrivateSecretService* const service = new PrivateSecretService;
    return *service;
}

// Each early return leaves its reason in problem_, and started_ becomes true only at the very end,
// once the bus address is set.
PrivateSecretService::PrivateSecretService()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the final name over the X's, so the string
    // has to be writable.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelorin-secret-service-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        problem_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    for (const char* sub : {"/home", "/data", "/config", "/cache", "/run"}) {
        if (problem_ = makeFolder(folder + sub); !problem_.empty())
            return;
    }

    // The environment is built from nothing rather than copied, so the real home, desktop folders
    // and session bus address do not reach the helper.
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment = {
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
        "HOME=" + folder + "/home",
        "XDG_DATA_HOME=" + folder + "/data",
        "XDG_CONFIG_HOME=" + folder + "/config",
        "XDG_CACHE_HOME=" + folder + "/cache",
        "XDG_RUNTIME_DIR=" + folder + "/run",
        "LANG=C",
        "PELORIN_KEYRING_PASSWORD=" + std::string(keyringPassword),
    };
    // Kept for restartKeyring, whose daemon must find the same folders and password. envp below
    // points into the local vector's strings, so that vector must not change until the spawn.
    environment_ = environment;
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The helper's stdin stays open for as long as this process lives: only this end holds it,
    // and it is closed on exec so that no other child inherits it.
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        problem_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies on 0 and 1 lose the close-on-exec flag, while the original descriptors keep it
    // and vanish in the helper. If the helper held the write end of its own input, it would never
    // see it close.
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::string shell = "sh";
    std::string dashC = "-c";
    std::string script = helperScript();
    std::string name = "pelorin-secret-service";
    // After `sh -c script`, the next argument becomes $0 and the one after it $1, so a name has to
    // stand before the folder.
    char* argv[] = {shell.data(), dashC.data(), script.data(), name.data(), folder.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "sh", &actions, nullptr, argv, envp.data());
    // Once this process closes its copy of the output's write end, read reports the end as soon as
    // the helper is gone, instead of the loop waiting out its 30 s.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (spawned != 0) {
        // posix_spawnp returns the error number itself; errno is not where it reports.
        problem_ = std::string("posix_spawn sh: ") + std::strerror(spawned);
        ::close(output[0]);
        return;
    }

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The line may arrive in pieces. The time left is worked out anew for each one, so they share
    // one limit: after 12 s, the next poll waits at most 18000 ms.
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{output[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0) {
            problem_ = "the private Secret Service did not start within 30 s";
            break;
        }
        char buffer[512];
        const ssize_t n = ::read(output[0], buffer, sizeof buffer);
        // The helper ended without a full line. problem_ stays empty here, and the check below
        // words the reason from whatever was printed.
        if (n <= 0)
            break;
        line.append(buffer, size_t(n));
    }
    ::close(output[0]);
    line = line.substr(0, line.find('\n'));
    if (line.rfind("bus ", 0) != 0) {
        if (problem_.empty())
            problem_ = "the private Secret Service did not start: " +
                       (line.empty() ? std::string("is dbus-run-session installed?") : line);
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.substr(4).c_str(), 1);
    started_ = true;
}

// The lock that tests use to see a closed keyring; TearDown undoes it. True means the service
// answered the call.
bool PrivateSecretService::lockDefaultCollection()
{
    const std::string collection = defaultCollectionPath();
    if (collection.empty())
        return false;
    // "^ao" reads an array of strings up to a null pointer, hence the closing entry.
    const char* paths[] = {collection.c_str(), nullptr};
    return call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths), "(aoo)") != nullptr;
}

// The keyring's own unprompted unlock, the one its unlocking tools use.
bool PrivateSecretService::unlockDefaultCollection()
{
    const std::string collection = defaultCollectionPath();
    if (collection.empty())
        return false;
    const Variant session = call("org.freedesktop.Secret.Service", "OpenSession",
                                 g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (!session)
        return false;
    // The "v" part comes back as a reference of our own and is dropped at once, while "&o" only
    // borrows from `session`, which must outlive the use of sessionPath below.
    const gchar* sessionPath = nullptr;
    GVariant* output = nullptr;
    g_variant_get(session.get(), "(v&o)", &output, &sessionPath);
    g_variant_unref(output);
    GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
    GVariant* password =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, keyringPassword.data(), keyringPassword.size(), 1);
    // The secret as the service's structure: session, parameters, value, content type. "@ay" takes
    // the arrays already built. The session belongs to the connection that opened it, so the
    // unlock has to go over sessionBus() too.
    GVariant* secret = g_variant_new("(o@ay@ays)", sessionPath, parameters, password, "text/plain");
    return call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                g_variant_new("(o@(oayays))", collection.c_str(), secret), "()") != nullptr;
}

// Works both from a running keyring, which --replace takes over from, and after stopKeyring. The
// new daemon uses the same folders, so stored items are still there.
bool PrivateSecretService::restartKeyring()
{
    if (!started_)
        return false;
    // The stand-in gives the name up first: the new daemon asks for it only once the old one
    // has quit, and nothing calls the service in between to have the bus start another.
    if (standingIn_) {
        if (!standInCall("ReleaseName", g_variant_new("(s)", "org.freedesktop.secrets"), "(u)"))
            return false;
        standingIn_ = false;
    }
    const std::string before = serviceOwner();
    std::vector<std::string> environment = environment_;
    // The saved environment was made before the private bus existed, so its address is added now.
    // Pointers are taken only after this, as a growing vector may move its strings.
    environment.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Its password on its standard input, as the session script gives it.
    std::string shell = "sh";
    std::string dashC = "-c";
    std::string script =
        "printf '%s' \"$PELORIN_KEYRING_PASSWORD\" | "
        "gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1";
    char* argv[] = {shell.data(), dashC.data(), script.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "sh", nullptr, nullptr, argv, envp.data()) != 0)
        return false;
    int status = 0;
    // The shell's status is that of the pipeline's last command, the daemon. It shows that the
    // start went through, not that the name is taken, which the wait below settles.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    return ownerChangesFrom(before, "no new keyring daemon");
}

bool PrivateSecretService::stopKeyring()
{
    const std::string before = serviceOwner();
    if (!started_ || before.empty() || standingIn_)
        return false;
    const Variant process = busCall(sessionBus(), "GetConnectionUnixProcessID", g_variant_new("(s)", before.c_str()),
                                    "(u)");
    if (!process)
        return false;
    guint32 pid = 0;
    g_variant_get(process.get(), "(u)", &pid);
    // In line for the name before the keyring leaves it: the bus hands it over as it goes.
    const Variant queued = standInCall("RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u), "(u)");
    if (!queued)
        return false;
    standingIn_ = true;
    // kill with pid 0 would signal the whole process group, this test program included.
    if (pid == 0 || ::kill(pid_t(pid), SIGTERM) != 0) {
        ADD_FAILURE() << "the keyring daemon (pid " << pid << ") could not be stopped: " << std::strerror(errno);
        return false;
    }
    return ownerChangesFrom(before, "the stand-in");
}

// Stores bytes of any kind and content type directly through libsecret, so a test can plant an
// item of its choosing. An item with the same attributes in the default collection is updated, not
// doubled.
bool PrivateSecretService::writeRawItem(const std::string& service, const std::string& account, std::string_view bytes,
                                        const std::string& contentType)
{
    const Service proxy = openService();
    if (!proxy)
        return false;
    GHashTable* table = attributes(service, account);
    // The length is passed explicitly, so zero bytes inside the data are kept.
    SecretValue* value = secret_value_new(bytes.data(), gssize(bytes.size()), contentType.c_str());
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(proxy.get(), nullptr, table, SECRET_COLLECTION_DEFAULT, "raw",
                                                      value, nullptr, &error);
    Error owned(error);
    secret_value_unref(value);
    g_hash_table_unref(table);
    return stored && !owned;
}

// Gives 0 when nothing matches and -1 when the service could not be opened or searched, so a
// failure is not mistaken for an empty keyring.
int PrivateSecretService::itemCount(const std::string& service, const std::string& account)
{
    const Service proxy = openService();
    if (!proxy)
        return -1;
    GHashTable* table = attributes(service, account);
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL at most one match comes back, and duplicates would go unseen. No
    // flag asks for unlocking, so counting leaves a locked collection locked.
    GList* items = secret_service_search_sync(proxy.get(), nullptr, table, SECRET_SEARCH_ALL, nullptr, &error);
    Error owned(error);
    g_hash_table_unref(table);
    const int count = owned ? -1 : int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

void SecretServiceTest::SetUp()
{
    // A fatal failure here skips the test's body, but TearDown still runs, which is why it checks
    // started() again.
    ASSERT_TRUE(secretService().started()) << secretService().problem();
}

void SecretServiceTest::TearDown()
{
    if (secretService().started()) {
        EXPECT_TRUE(secretService().unlockDefaultCollection());
    }
}

// Items outlive the test that wrote them, so suite and test names keep accounts apart: test Reads
// of suite Store with purpose "main" gets "Store.Reads.main". Call it only while a test runs, as
// there is no current test otherwise; the same purpose twice in one test gives the same account.
std::string SecretServiceTest::uniqueAccount(std::string_view purpose) const
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name() + "." + std::string(purpose);
}

} // namespace pelorin::test
