/*
 * Decides whether the install root holds a matching start-up template and the released agent, with
 * disk access going through an Environment of replaceable functions. The check runs from the
 * paths, through the template's keys, to the agent's digest, and stops at the first rule that
 * fails. The live functions defined here supply the real file system, taking the root either from
 * the running program or from the caller.
 */
#include "desktop/setup/LocalCompanionBundleContract.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionInstallFolder.h"
#include "companion/protocol/CompanionPeer.h"
#include "companion/protocol/CompanionReleaseManifest.h"
#include "desktop/loginitem/AutostartEntry.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>

namespace pelorin {

namespace {

using Kind = LocalCompanionBundleContract::FileKind;

// Keys and values are held as string views in the class; this widens them to QString for lookups
// and comparisons in the template's map.
QString keyName(std::string_view key)
{
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

// The path below the root when every name on the way from "/" is a real folder and the last a
// real file, none of which another user could change; a link anywhere, among the folders above the
// install root too, refuses it.
std::optional<std::filesystem::path> regularPath(const LocalCompanionBundleContract::Environment& environment,
                                                 const std::filesystem::path& root, std::string_view relative)
{
    // For a root of /opt/desk and the relative path bin/PelorinCompanionAgent, the names are opt,
    // desk, bin and PelorinCompanionAgent: the first three must be folders and the last a regular
    // file.
    const std::filesystem::path candidate = root / relative;
    std::vector<std::filesystem::path> names;
    for (const auto& part : candidate) {
        // Iterating an absolute path yields "/" as its first part, and a trailing slash yields an
        // empty one; neither is a name to check.
        if (part != "/" && !part.empty())
            names.push_back(part);
    }
    if (names.empty())
        return std::nullopt;
    std::filesystem::path reached = "/";
    for (std::size_t i = 0; i < names.size(); ++i) {
        reached /= names[i];
        const Kind wanted = i + 1 == names.size() ? Kind::regular : Kind::directory;
        // Each prefix is tested from the top down, because a folder that someone else can write to
        // would let them replace everything below it, however well protected the file itself is.
        if (environment.fileKind(reached) != wanted || !environment.othersCannotChange(reached))
            return std::nullopt;
    }
    return candidate;
}

Kind liveFileKind(const std::filesystem::path& path)
{
    struct stat st {};
    // lstat describes a link itself instead of its target, which is what lets a symbolic link be
    // told apart and refused. A path that cannot be examined becomes other, which matches neither
    // wanted kind.
    if (::lstat(path.c_str(), &st) != 0)
        return Kind::other;
    if (S_ISLNK(st.st_mode))
        return Kind::symbolicLink;
    if (S_ISREG(st.st_mode))
        return Kind::regular;
    if (S_ISDIR(st.st_mode))
        return Kind::directory;
    return Kind::other;
}

bool liveOthersCannotChange(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // Folders and files have separate acceptance rules, both judged against the real user id of
    // this process.
    return S_ISDIR(st.st_mode) ? CompanionInstallFolder::folderAcceptable(st, ::getuid())
                               : CompanionInstallFolder::fileAcceptable(st, ::getuid());
}

} // namespace

std::filesystem::path LocalCompanionBundleContract::runningInstallRoot()
{
    // A program in /opt/desk/bin gives /opt/desk.
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()).parent_path();
}

LocalCompanionBundleContract::Environment LocalCompanionBundleContract::live()
{
    // The empty root is only a placeholder: the next line replaces the function that returned it,
    // so the running program's root is worked out on each call.
    Environment environment = live(std::filesystem::path());
    environment.installRoot = [] { return runningInstallRoot(); };
    return environment;
}

LocalCompanionBundleContract::Environment LocalCompanionBundleContract::live(std::filesystem::path installRoot)
{
    return Environment{
        [installRoot] { return installRoot; },
        &readTemplateFile,
        &liveFileKind,
        &liveOthersCannotChange,
        [](const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; },
        &releasedAgent,
    };
}

Expected<LocalCompanionBundleContract::TemplateKeys, LocalCompanionBundleContract::TemplateUnreadable>
LocalCompanionBundleContract::readTemplateFile(const std::filesystem::path& file)
{
    const auto reading = AutostartEntry::read(QString::fromStdString(file.string()));
    // A file that parses but has no desktop entry group is reported as unreadable too, so callers
    // never get keys from something that is no desktop entry.
    if (!reading || !reading->hasEntryGroup)
        return Unexpected{TemplateUnreadable::unreadable};
    return reading->keys;
}

bool LocalCompanionBundleContract::releasedAgent(const std::filesystem::path& agent)
{
    // The manifest is looked up in the agent's own folder, and its entry must name this very path;
    // a listing for a program elsewhere does not vouch for this one.
    const auto manifest = CompanionReleaseManifest::load(agent.parent_path() / "release-manifest.json");
    if (!manifest)
        return false;
    const auto program = manifest->program(companionPeerIdentifier(CompanionPeer::companionAgent));
    if (!program || program->path != agent)
        return false;
    // The bytes hashed are those of the very file opened, which must be an executable image.
    const UniqueFd fd(retry_eintr([&] { return ::open(agent.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY); }));
    struct stat st {};
    // The type is checked again on the open descriptor, since the path could have come to name
    // something else after the earlier checks. From here on only the descriptor is used.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::array<char, 4> magic{};
    // pread leaves the descriptor's offset where it was, so looking at the first four bytes does
    // not disturb the hashing that follows. A file shorter than four bytes is refused here.
    if (retry_eintr([&] { return ::pread(fd.get(), magic.data(), magic.size(), 0); }) != 4
        || magic != std::array<char, 4>{'\x7f', 'E', 'L', 'F'})
        return false;
    return Sha256::hexOfFile(fd.get()) == program->sha256;
}

Expected<bool, LocalCompanionBundleContract::TemplateUnreadable> LocalCompanionBundleContract::verifyOrThrow(
    const Environment& environment)
{
    const std::filesystem::path root = environment.installRoot();
    // A relative root would make the answer depend on the current working directory.
    if (!root.is_absolute() || root.native().empty() || root.native().front() != '/')
        return false;
    const auto templateFile = regularPath(environment, root, templateRelativePath);
    if (!templateFile)
        return false;
    const auto agent = regularPath(environment, root, agentRelativePath);
    if (!agent || !environment.isExecutable(*agent))
        return false;
    // Despite the method's name, a read failure comes back as an error value, not an exception. A
    // template that is missing or fails the path rules has already given false above, so this
    // error means that the file was there but could not be read as an entry.
    const auto keys = environment.readTemplate(*templateFile);
    if (!keys)
        return Unexpected{keys.error()};
    // The registration writes the command; a template naming a program of its own is not ours.
    if (keys->contains(QStringLiteral("Exec")) || keys->contains(QStringLiteral("TryExec")))
        return false;
    const QString expected = keyName(label);
    // A missing key yields an empty string, which differs from the expected text, so absence is
    // refused without a separate test. The same holds for the two keys below.
    if (keys->value(keyName(labelKey)) != expected)
        return false;
    // Exactly the one service: a list of names ("a;b;") is another value.
    if (keys->value(keyName(serviceKey)) != expected)
        return false;
    // The template must hold the install-relative path, bin/PelorinCompanionAgent; an absolute
    // path to the same file does not match.
    if (keys->value(keyName(programKey)) != keyName(agentRelativePath))
        return false;
    return environment.verifyAgentSignature(*agent);
}

} // namespace pelorin
