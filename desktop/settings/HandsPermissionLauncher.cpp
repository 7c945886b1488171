#include "desktop/settings/HandsPermissionLauncher.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/SpawnSignals.h"
#include "base/UniqueFd.h"
#include "client/core/async/OnWorker.h"
#include "companion/protocol/WireCodec.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr std::size_t manifestLimit = 65536;

bool plainComponent(const std::string& name)
{
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

std::optional<std::string> readManifest(const std::filesystem::path& file)
{
    const UniqueFd fd(retry_eintr([&] { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0
        || static_cast<std::size_t>(st.st_size) > manifestLimit)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (!text.empty() && read_full(fd.get(), text.data(), text.size()) != ReadFull::complete)
        return std::nullopt;
    return text;
}

// The program, walked one name at a time from the manifest's folder without following a link on
// the way; a regular file or nothing.
UniqueFd openProgram(const HandsHelperLocation::Entry& entry)
{
    UniqueFd dir(retry_eintr([&] { return ::open(entry.bin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!dir)
        return {};
    for (std::size_t i = 0; i + 1 < entry.components.size(); ++i) {
        const char* name = entry.components[i].c_str();
        UniqueFd next(retry_eintr(
            [&] { return ::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        if (!next)
            return {};
        dir = std::move(next);
    }
    const char* last = entry.components.back().c_str();
    UniqueFd program(
        retry_eintr([&] { return ::openat(dir.get(), last, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC); }));
    struct stat st {};
    if (!program || ::fstat(program.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return program;
}

// Runs the open program in a grandchild in a session of its own (so it is tied to neither the
// desk's terminal nor its process group, and is never the desk's child to reap), with its name
// as argv[0] and the one argument after it. True once
// exec succeeded, as the close-on-exec pipe says by closing without a word.
bool runDetached(int program, std::string name)
{
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        return false;
    UniqueFd readEnd(pipefd[0]);
    UniqueFd writeEnd(pipefd[1]);
    // Everything the children use is made before fork: after it only async-signal-safe calls.
    std::string argument(HandsPermissionLauncher::argument);
    char* argv[] = {name.data(), argument.data(), nullptr};
    char empty[] = "";
    const int report = writeEnd.get();

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        auto fail = [report](int error) {
            (void)!::write(report, &error, sizeof error);
            ::_exit(127);
        };
        if (::setsid() < 0)
            fail(errno);
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            fail(errno);
        if (grandchild > 0)
            ::_exit(0);
        unblockSignalsInChild();
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0)
            fail(errno);
        for (int target = 0; target <= 2; ++target) {
            if (::dup2(null, target) < 0)
                fail(errno);
        }
        if (null > 2)
            ::close(null);
        ::execveat(program, empty, argv, environ, AT_EMPTY_PATH);
        fail(errno);
    }
    writeEnd = UniqueFd();
    int status = 0;
    (void)retry_eintr([&] { return ::waitpid(child, &status, 0); });
    int error = 0;
    const ssize_t got = retry_eintr([&] { return ::read(readEnd.get(), &error, sizeof error); });
    return got == 0;
}

} // namespace

std::filesystem::path HandsHelperLocation::Entry::program() const
{
    std::filesystem::path path = bin;
    for (const std::string& component : components)
        path /= component;
    return path;
}

std::vector<std::filesystem::path> HandsHelperLocation::candidates(const std::filesystem::path& installRoot,
                                                                   const std::filesystem::path& home)
{
    return {installRoot / "bin", home / ".local" / "opt" / "pelorin-desk" / "bin"};
}

std::optional<HandsHelperLocation::Entry> HandsHelperLocation::parseEntry(std::string_view manifest,
                                                                          const std::filesystem::path& bin)
{
    const std::optional<wire::Json> document = wire::parse(manifest);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto programs = document->find("programs");
    if (programs == document->end() || !programs->is_object())
        return std::nullopt;
    const auto found = programs->find(std::string(identifier));
    if (found == programs->end() || !found->is_object())
        return std::nullopt;
    const wire::Json& item = *found;
    const auto file = item.find("file");
    const auto sha256 = item.find("sha256");
    if (file == item.end() || !file->is_string() || sha256 == item.end() || !sha256->is_string())
        return std::nullopt;
    Entry entry;
    entry.bin = bin;
    const std::string& text = file->get_ref<const std::string&>();
    // The helper folder "<name>.bundle" holds its program "<name>".
    constexpr std::string_view folderSuffix = ".bundle";
    if (text.size() > folderSuffix.size() && text.ends_with(folderSuffix) && plainComponent(text)) {
        entry.components = {text, text.substr(0, text.size() - folderSuffix.size())};
        entry.sha256 = sha256->get<std::string>();
        entry.identifier = std::string(identifier);
        if (const auto id = item.find("identifier"); id != item.end())
            entry.identifier = id->is_string() ? std::optional(id->get<std::string>()) : std::nullopt;
        if (const auto version = item.find("permissionSetupVersion"); version != item.end())
            entry.setupVersion = version->dump();
        return entry;
    }
    // Otherwise one plain name, or names joined by "/" that stay inside the folder.
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        std::string component = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!plainComponent(component))
            return std::nullopt;
        entry.components.push_back(std::move(component));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    entry.sha256 = sha256->get<std::string>();
    // The entry's key names the helper; an "identifier" member, when there is one, must too.
    entry.identifier = std::string(identifier);
    if (const auto id = item.find("identifier"); id != item.end())
        entry.identifier = id->is_string() ? std::optional(id->get<std::string>()) : std::nullopt;
    if (const auto version = item.find("permissionSetupVersion"); version != item.end())
        entry.setupVersion = version->dump();
    return entry;
}

std::optional<HandsHelperLocation::Entry> HandsHelperLocation::find(
    const std::vector<std::filesystem::path>& candidates)
{
    for (const std::filesystem::path& bin : candidates) {
        const std::optional<std::string> text = readManifest(bin / manifestName);
        if (!text)
            continue;
        std::optional<Entry> entry = parseEntry(*text, bin);
        if (!entry)
            continue;
        struct stat st {};
        if (::fstatat(AT_FDCWD, entry->program().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        return entry;
    }
    return std::nullopt;
}

bool HandsPermissionSetupPolicy::allowsLaunch(bool signatureVerified, const std::optional<std::string>& bundleID,
                                              const std::optional<std::string>& setupVersion)
{
    if (!signatureVerified || bundleID != std::string(HandsHelperLocation::identifier) || !setupVersion)
        return false;
    const std::optional<wire::Json> version = wire::parse(*setupVersion);
    if (!version || !version->is_number_integer())
        return false;
    if (version->is_number_unsigned())
        return version->get<std::uint64_t>() == 1;
    return version->get<std::int64_t>() == 1;
}

HandsPermissionLauncher::Roots HandsPermissionLauncher::Roots::running()
{
    const QString bin = QCoreApplication::applicationDirPath();
    return Roots{std::filesystem::path(bin.toStdString()).parent_path(),
                 std::filesystem::path(QDir::homePath().toStdString()), {}};
}

QCoro::Task<QString> HandsPermissionLauncher::open(Roots roots)
{
    // Named before the wait: g++ 12 destroys a temporary inside a co_await expression twice.
    std::function<QString()> work = [roots] { return openNow(roots); };
    CancellationToken never;
    const std::optional<QString> sentence = co_await onWorker<QString>(std::move(work), never);
    QString result = sentence.value_or(couldNotOpen());
    co_return result;
}

QString HandsPermissionLauncher::openNow(const Roots& roots)
{
    const std::optional<HandsHelperLocation::Entry> entry =
        HandsHelperLocation::find(HandsHelperLocation::candidates(roots.installRoot, roots.home));
    if (!entry)
        return notInstalled();
    const UniqueFd program = openProgram(*entry);
    if (!program)
        return notVerified();
    const std::optional<std::string> digest = Sha256::hexOfFile(program.get());
    if (!digest)
        return couldNotOpen();
    const bool verified = *digest == entry->sha256;
    if (!verified)
        return notVerified();
    if (!HandsPermissionSetupPolicy::allowsLaunch(verified, entry->identifier, entry->setupVersion))
        return unsupported();
    if (roots.betweenCheckAndRun)
        roots.betweenCheckAndRun();
    return runDetached(program.get(), entry->components.back()) ? opened() : couldNotOpen();
}

QString HandsPermissionLauncher::notInstalled()
{
    return u"Screen control isn't installed with this version of Pelorin Desk."_s;
}

QString HandsPermissionLauncher::notVerified()
{
    return u"Screen control couldn't be verified. Reinstall Pelorin Desk, then try again."_s;
}

QString HandsPermissionLauncher::unsupported()
{
    return u"This version of Pelorin Desk doesn't support screen control setup. Update Pelorin Desk, then try again."_s;
}

QString HandsPermissionLauncher::couldNotOpen()
{
    return u"Couldn't open screen control. Try again, or reinstall Pelorin Desk if this keeps happening."_s;
}

QString HandsPermissionLauncher::opened()
{
    return u"Screen control opened. Follow its window, then check its permission status. Access isn't assumed until "
           u"it checks again."_s;
}

} // namespace pelorin
