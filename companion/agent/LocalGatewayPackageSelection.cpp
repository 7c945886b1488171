/*
 * Decides whether an installed gateway package may be launched, and gives the paths and digests to
 * launch it with. current() ties the answer to the running agent: it derives the install root from
 * the agent's own image, lets verifyInstall() do the work, then compares the inode and a second
 * process snapshot. verifyInstall() looks twice: first it hashes the package's files against the
 * package manifest, then it goes by their status, so a change in between ends in a failure.
 * Whether code is accepted is asked of the SignatureCheck callback; the live one,
 * checkReleasedCode(), traces a digest back to the release manifest of the same install. The
 * manifest reader takes only the byte form canonical() writes. The optional Step is the record of
 * files already read, shared by these checks and made anew for each step.
 */
#include "companion/agent/LocalGatewayPackageSelection.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "base/Utf8Text.h"
#include "companion/agent/LocalGatewayPackageDirectory.h"
#include "companion/protocol/CompanionPeer.h"
#include "companion/protocol/CompanionReleaseManifest.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace pelorin {

namespace {

using PackageResult = LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Done>;

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test comes first because the subtraction is unsigned: a suffix longer than the text
    // would wrap around and make substr() throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Every component gets a leading "/", so {"a", "b"} gives "/a/b" and an empty list gives "". The
// result can be appended to a root path as it is, and used as a suffix that begins at a component
// boundary.
std::string joined(const std::vector<std::string>& components)
{
    std::string out;
    for (const std::string& component : components)
        out += "/" + component;
    return out;
}

// The leading "/" makes the match one of a whole component: "/opt/pelorin-desk" passes,
// "/opt/my-pelorin-desk" does not. locateCode() cuts a root by the length of installRootName plus
// one, which is why the assertion below ties the two spellings together.
constexpr std::string_view installSuffix = "/pelorin-desk";
static_assert(installSuffix.substr(1) == LocalGatewayPackageSelection::installRootName);

// The install root's path without a final "/", when its last component is the install's name.
std::optional<std::string> installRootPath(std::string path)
{
    // One trailing "/" is dropped and no more: "/opt/pelorin-desk/" becomes "/opt/pelorin-desk",
    // while a path ending in two slashes still ends in one here and is refused below.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (!endsWith(path, installSuffix))
        return std::nullopt;
    return path;
}

// No folder of the package's way down exists below the install root: the install was laid out
// without a gateway package, which is no fault of the files that are there.
bool packageAbsent(int installRoot)
{
    // `parent` is borrowed: first the caller's descriptor, later the one `level` owns. Nothing
    // here closes the caller's.
    int parent = installRoot;
    UniqueFd level;
    for (const std::string& name : LocalGatewayPackageSelection::packageComponents()) {
        struct stat status {};
        // Only a name that does not exist counts as absent. Any other error gives false, so the
        // caller goes on and the later descend() reports what is wrong with the level.
        if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        // openat() runs with the old descriptor before reset() closes it, so `parent` is still
        // open when it is used. It is pointed at the new level only after that.
        level.reset(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!level)
            return false;
        parent = level.get();
    }
    // Every level is there, so the package is present, in whatever state; the full verification
    // decides about it.
    return false;
}

// "v22." and two dot-separated runs of decimal digits.
bool nodeVersion22(std::string_view text)
{
    if (text.substr(0, 4) != "v22.")
        return false;
    text.remove_prefix(4);
    const std::size_t dot = text.find('.');
    const auto digits = [](std::string_view run) {
        return !run.empty() && run.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dot != std::string_view::npos && digits(text.substr(0, dot)) && digits(text.substr(dot + 1));
}

// verifyInstall() has narrowed `arch` to "arm64" or "x64" before it calls this. The result has no
// leading "/", because it is compared as text with the manifest's keys, which are relative to the
// package.
std::string zorevuPath(const std::string& arch)
{
    return "gateway/node_modules/@anthropic-ai/zorevu-agent-sdk-linux-" + arch + "/zorevu";
}

// A JSON string as sortedText() writes one: '"' and '\' escaped, the control characters as
// \b \t \n \f \r or \u00xx, everything else as it is; false for text that is not UTF-8.
bool appendJsonString(std::string& out, std::string_view text)
{
    // Checked before anything is appended, so `out` is unchanged when the answer is false.
    if (!isWellFormedUtf8(text))
        return false;
    constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Start of the run of bytes not yet copied. Runs are appended whole when an escape interrupts
    // them: for a"b the quote at index 1 flushes "a", sets this to 2, and "b" is flushed after the
    // loop.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Taken as unsigned so that the bytes of multi-byte UTF-8 characters, 0x80 and above, do
        // not compare as below 0x20 where char is signed.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(text, plain, std::string_view::npos);
    out += '"';
    return true;
}

// Reads a JSON string as appendJsonString() writes one, from the '"' at `at`; the position
// after its closing '"'. Any other spelling is refused, as text appendJsonString() would not
// write: a control character as it is, another escape, or text that is not UTF-8.
std::optional<std::size_t> readCanonicalString(std::string_view text, std::size_t at, std::string& out)
{
    // `at` is a copy, so a refusal leaves the caller's position alone; `out` may by then hold part
    // of the string and means nothing.
    if (at >= text.size() || text[at] != '"')
        return std::nullopt;
    out.clear();
    std::size_t plain = ++at;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            out.append(text, plain, at - plain);
            // Checked on the decoded text as a whole. The escapes add only ASCII characters, so a
            // broken sequence cannot be completed by one.
            if (!isWellFormedUtf8(out))
                return std::nullopt;
            return at + 1;
        }
        // The writer escapes these bytes, so a raw one means other text than canonical() would
        // give. 0x7f is not among them: it is written, and read, as it is.
        if (static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
        if (c != '\\')
            continue;
        // Copies the run before the backslash, then steps onto the character that selects the
        // escape. A backslash at the very end of the text is refused.
        out.append(text, plain, at - plain);
        if (++at >= text.size())
            return std::nullopt;
        switch (text[at]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'u': {
            const auto digit = [](char h) {
                return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
            };
            if (at + 4 >= text.size() || text.substr(at + 1, 2) != "00" || digit(text[at + 3]) < 0
                || digit(text[at + 4]) < 0)
                return std::nullopt;
            // Only the control characters without a short escape are written this way.
            const char escaped = static_cast<char>(digit(text[at + 3]) * 16 + digit(text[at + 4]));
            if (static_cast<unsigned char>(escaped) >= 0x20 || escaped == '\b' || escaped == '\t' || escaped == '\n'
                || escaped == '\f' || escaped == '\r')
                return std::nullopt;
            out += escaped;
            // Moves to the last hex digit; `plain` below and the loop's own step then go on right
            // after it.
            at += 4;
            break;
        }
        default: return std::nullopt;
        }
        plain = at + 1;
    }
    // The text ended before a closing '"'.
    return std::nullopt;
}

// Reads the "files" object as canonical() writes it, from the '{' at `at`; the position after
// its closing '}'. Whatever it reads is written again as the very same text: every string and
// size in its one spelling, the paths in byte order, each once.
std::optional<std::size_t> readCanonicalFiles(std::string_view text, std::size_t at,
                                              std::map<std::string, LocalGatewayPackageSelection::FileEntry>& files)
{
    // Moves `at` past the token only when the token is really there, so a failed try, such as "}"
    // before ",", leaves the position for the next one. `at` never passes the end of the text,
    // which substr() would answer with an exception.
    const auto expect = [&](std::string_view token) {
        if (text.substr(at, token.size()) != token)
            return false;
        at += token.size();
        return true;
    };
    if (!expect("{"))
        return std::nullopt;
    // An empty object reads as no files. That is a valid spelling at this level; verifyInstall()
    // is what refuses a manifest without files.
    if (expect("}"))
        return at;
    std::string path;
    for (;;) {
        LocalGatewayPackageSelection::FileEntry entry;
        const auto afterPath = readCanonicalString(text, at, path);
        if (!afterPath)
            return std::nullopt;
        at = *afterPath;
        // The fixed tokens carry the member order executable, sha256, size and the absence of
        // spaces. They have to stay equal to what canonical() writes; a change on one side makes
        // the reader refuse the writer's text.
        if (expect(":{\"executable\":true,\"sha256\":"))
            entry.executable = true;
        else if (!expect(":{\"executable\":false,\"sha256\":"))
            return std::nullopt;
        const auto afterDigest = readCanonicalString(text, at, entry.sha256);
        if (!afterDigest)
            return std::nullopt;
        at = *afterDigest;
        if (!expect(",\"size\":"))
            return std::nullopt;
        const char* first = text.data() + at;
        // Digits that do not fit the type of `size` come back as an error and are refused. A
        // negative number is read here and turned down later by verifyInstall().
        const auto [last, error] = std::from_chars(first, text.data() + text.size(), entry.size);
        if (error != std::errc() || last == first)
            return std::nullopt;
        // No plus, no leading zero, no "-0".
        std::array<char, 24> written{};
        // The number is written again and compared with the text it came from: "007" is read as 7
        // and written "7", and "-0" is written "0", so both are refused.
        const auto [writtenEnd, writeError] = std::to_chars(written.begin(), written.end(), entry.size);
        if (writeError != std::errc()
            || std::string_view(first, static_cast<std::size_t>(last - first))
                   != std::string_view(written.data(), static_cast<std::size_t>(writtenEnd - written.begin())))
            return std::nullopt;
        at += static_cast<std::size_t>(last - first);
        if (!expect("}"))
            return std::nullopt;
        // The new path must be greater than the last one kept, which rules out both a wrong order
        // and a repeated path. It also makes the end of the map the right hint for the insertion.
        if (!files.empty() && !(std::prev(files.end())->first < path))
            return std::nullopt;
        files.emplace_hint(files.end(), path, std::move(entry));
        if (expect("}"))
            return at;
        if (!expect(","))
            return std::nullopt;
    }
}

// The manifest's canonical text with "files" written as {}.
std::optional<std::string> manifestFrame(const LocalGatewayPackageSelection::Manifest& manifest)
{
    // Encoding can throw; callers get an empty result instead. canonical() puts the files into
    // this frame, and decodeManifest() compares the frame with the text it was given.
    try {
        nlohmann::json document(wire::encodeRecord(manifest));
        document["files"] = nlohmann::json::object();
        return wire::sortedText(document);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Directories of one verification by their path below the package, so that a directory shared
// by many files is opened once; every file read still validates its whole chain.
class PackageDirectories {
public:
    // The package itself is kept under the empty key. It is put in once and never removed, so the
    // lookups of "" in this class need no check.
    explicit PackageDirectories(LocalGatewayPackageSelection::Directory::Pointer package)
    {
        levels_.emplace("", std::move(package));
    }

    // The directory holding `path`, a valid relative path below the package.
    LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Directory::Pointer>
    parentOf(std::string_view path)
    {
        // For "gateway/a/b.js" the folder is "gateway/a"; a name without "/" has the empty folder,
        // which is the package itself.
        const std::size_t slash = path.rfind('/');
        const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        // Paths come in byte order: a folder's files follow each other.
        if (last_ != levels_.end() && last_->first == folder)
            return last_->second;
        // The comparison of string_view keys works without a temporary string because of the map's
        // std::less<>. The iterator kept in `last_` stays valid, since inserting into a std::map
        // does not move its elements.
        if (const auto known = levels_.find(folder); known != levels_.end()) {
            last_ = known;
            return known->second;
        }
        LocalGatewayPackageSelection::Directory::Pointer current = levels_.find(std::string_view())->second;
        const LocalGatewayPackageSelection::Directory* package = current.get();
        // Goes down one folder at a time: "gateway/a/b.js" gives the keys "gateway" and
        // "gateway/a". Levels already known are reused, the others opened from the one above and
        // recorded, so that every level between a file and the package has its own entry for
        // validateAll().
        for (std::size_t end = path.find('/'); end != std::string_view::npos; end = path.find('/', end + 1)) {
            const std::string_view key = path.substr(0, end);
            if (const auto it = levels_.find(key); it != levels_.end()) {
                current = it->second;
                continue;
            }
            const std::size_t start = key.rfind('/') + 1;  // 0 when there is none
            // The package is passed as the limit, so opening a level does not check the chain
            // above the package again. That makes validateAll() after the reads a necessary part
            // of using this class.
            auto next = current->descend({std::string(key.substr(start))}, package);
            if (!next)
                return Unexpected{next.error()};
            current = *next;
            // The folder asked for was not in the map, so the last pass of the loop inserts it,
            // and `last_` ends up on that very folder.
            last_ = levels_.emplace(key, current).first;
        }
        return current;
    }

    // Every directory opened so far up to the package, then the package's chain up to "/". Every
    // level between one and the package was opened too, so each is looked at once, alone.
    PackageResult validateAll() const
    {
        // A level is checked against its own parent only, which costs one link for each directory
        // instead of a whole chain for each. The package comes last and covers the way up to "/".
        const auto& package = levels_.find(std::string_view())->second;
        for (const auto& level : levels_)
            if (level.second != package)
                if (auto valid = level.second->validate(level.second->parent()); !valid)
                    return valid;
        return package->validate();
    }

private:
    using Levels = std::map<std::string, LocalGatewayPackageSelection::Directory::Pointer, std::less<>>;
    Levels levels_;
    Levels::const_iterator last_ = levels_.end();  // the folder of the last path asked for
};

// The agent's value goes along with the selection because current() has to compare its inode with
// that of the running image.
struct VerifiedInstall {
    LocalGatewayPackageSelection::Selection selection;
    LocalGatewayPackageSelection::FileValue agent;
};

// The order matters: the agent and the programs first, then the manifest, the tree, the contents,
// and after `betweenLooks` the same things again by status. `verified` may be empty, in which case
// no read is spared. The first failure ends the verification, and nothing of a partial result is
// returned.
LocalGatewayPackageSelection::Result<VerifiedInstall>
verifyInstall(const std::string& installRoot, const std::string& arch,
              const LocalGatewayPackageSelection::SignatureCheck& validateSignature,
              const std::function<void()>& betweenLooks,
              const std::shared_ptr<LocalGatewayPackageSelection::VerifiedFiles>& verified)
{
    using Failure = LocalGatewayPackageSelection::Failure;
    using Directory = LocalGatewayPackageSelection::Directory;

    // Only these two names are used in the manifest. An empty or unknown architecture ends here as
    // unsafePath, before any file is opened.
    const auto rootPath = installRootPath(installRoot);
    if ((arch != "arm64" && arch != "x64") || !rootPath)
        return Unexpected{Failure::unsafePath};
    auto root = Directory::openAbsolute(*rootPath, verified);
    if (!root)
        return Unexpected{root.error()};

    // Hashed once, without keeping the bytes. The same value serves both signature checks, the
    // second look, the launch policy and the comparison with the running image.
    const auto agent =
        (*root)->file(LocalGatewayPackageSelection::helperComponents(), LocalGatewayPackageSelection::fileLimit, false);
    if (!agent)
        return Unexpected{agent.error()};
    if (!agent->executable() || !agent->elf)
        return Unexpected{Failure::untrustedCode};
    const std::string agentPath = *rootPath + joined(LocalGatewayPackageSelection::helperComponents());
    // Used in both looks. The desktop program is named by the install root and handed over without
    // a value, so the check has to read it itself; for the agent the value read above is passed.
    const auto checkPrograms = [&]() -> PackageResult {
        if (auto desk = validateSignature(*rootPath, LocalGatewayPackageSelection::SignatureRole::desktopApp, nullptr);
            !desk)
            return desk;
        return validateSignature(agentPath, LocalGatewayPackageSelection::SignatureRole::companion, &*agent);
    };
    // Told apart from code that fails its checks: there is nothing to launch at all.
    if (packageAbsent((*root)->fd()))
        return Unexpected{Failure::missing};
    if (auto programs = checkPrograms(); !programs)
        return Unexpected{programs.error()};

    const auto package = (*root)->descend(LocalGatewayPackageSelection::packageComponents());
    if (!package)
        return Unexpected{package.error()};
    const std::string packagePath = *rootPath + joined(LocalGatewayPackageSelection::packageComponents());

    const std::string manifestName(LocalGatewayPackageSelection::manifestName);
    // Here the bytes are kept, which is why `data` can be used without a test below. The digest of
    // the same read later names the package release, so digest and decoded content belong
    // together.
    const auto manifestValue = (*package)->file({manifestName}, LocalGatewayPackageSelection::manifestLimit, true);
    if (!manifestValue)
        return Unexpected{manifestValue.error()};
    const auto manifest = LocalGatewayPackageSelection::decodeManifest(*manifestValue->data);
    if (!manifest)
        return Unexpected{Failure::invalidManifest};

    // A manifest must be for this platform and architecture, from a build not marked dirty, and
    // within the entry limit. The hex checks matter beyond form: `sha` becomes part of the release
    // name and `sourceDigest` is handed to the caller.
    if (manifest->schema != 1 || manifest->dirty || !LocalGatewayPackageSelection::validHex(manifest->sha, 40) ||
        !LocalGatewayPackageSelection::validHex(manifest->sourceDigest, 64) || manifest->platform != "linux" ||
        manifest->arch != arch || !nodeVersion22(manifest->nodeVersion) || manifest->distribution != "linux-embedded" ||
        manifest->nativeHelper != "bundled" || manifest->files.empty() ||
        manifest->files.size() > LocalGatewayPackageSelection::entryLimit)
        return Unexpected{Failure::invalidManifest};

    // The manifest's paths and its own name, in byte order.
    Directory::Paths expected;
    // One more than the files listed: the manifest lies in the package too, but does not list
    // itself.
    expected.reserve(manifest->files.size() + 1);
    bool ownNamePlaced = false;
    std::uint64_t total = 0;
    for (const auto& [path, entry] : manifest->files) {
        // Listing the manifest's own name is refused, since it would then stand twice in
        // `expected`, whose paths must each occur once. The size is tested for a negative value
        // before it is cast to unsigned.
        if (!Directory::validRelative(path) || path == manifestName ||
            !LocalGatewayPackageSelection::validHex(entry.sha256, 64) || entry.size < 0 ||
            static_cast<std::uint64_t>(entry.size) > LocalGatewayPackageSelection::fileLimit)
            return Unexpected{Failure::invalidManifest};
        // The sum is tested after each addition and not only at the end, so a long list is given
        // up as soon as it passes the limit.
        total += static_cast<std::uint64_t>(entry.size);
        if (total > LocalGatewayPackageSelection::totalSizeLimit)
            return Unexpected{Failure::invalidManifest};
        // Merges the manifest's own name into the sorted paths, before the first one greater than
        // it: for the name m and the paths a, k, z the list becomes a, k, m, z. The paths are
        // views of the map's keys and of `manifestName`, both of which must outlive `expected`.
        if (!ownNamePlaced && manifestName < path) {
            expected.emplace_back(manifestName);
            ownNamePlaced = true;
        }
        expected.emplace_back(path);
    }
    // Every listed path sorts before the manifest's name, so it goes last.
    if (!ownNamePlaced)
        expected.emplace_back(manifestName);

    const auto listed = [&](std::string_view path) -> const LocalGatewayPackageSelection::FileEntry* {
        const auto it = manifest->files.find(std::string(path));
        return it == manifest->files.end() ? nullptr : &it->second;
    };
    // The manifest must list the node program, marked executable, and the entry script, because
    // the selection below hands out both paths.
    const auto* node = listed(LocalGatewayPackageSelection::nodePath);
    if (!node || !node->executable || !listed(LocalGatewayPackageSelection::entryPath))
        return Unexpected{Failure::invalidManifest};
    // The worker reader decides whether the package counts as sealed. If it is listed, an
    // executable worker and the seal record must be listed too; if not, the seal's content is not
    // looked at.
    const bool sealed = listed(LocalGatewayPackageSelection::workerReaderPath) != nullptr;
    const auto* worker = listed(LocalGatewayPackageSelection::workerPath);
    const auto* seal = listed(LocalGatewayPackageSelection::workerSealPath);
    if (sealed && (!worker || !worker->executable || !seal))
        return Unexpected{Failure::invalidManifest};

    // Takes the files' names without a full status read for each, which is enough because the loop
    // below opens every one of them.
    const auto tree = (*package)->inventoryToOpen(expected);
    if (!tree)
        return Unexpected{tree.error()};
    // Compares in both directions, so a file on disk that is not listed fails just as a listed
    // file that is not there. `expected` and the result are both in byte order.
    if (!std::equal(tree->begin(), tree->end(), expected.begin(), expected.end()))
        return Unexpected{Failure::invalidManifest};

    const std::string zorevu = zorevuPath(arch);
    PackageDirectories directories(*package);
    // In the manifest's order, which is the byte order of the paths.
    std::vector<LocalGatewayPackageSelection::FileValue> values;
    values.reserve(manifest->files.size());
    for (const auto& [path, entry] : manifest->files) {
        const auto parent = directories.parentOf(path);
        if (!parent)
            return Unexpected{parent.error()};
        // Open, status and hash alone: the second look below reads every file's status by name
        // again, and the chains of all directories are validated once after the loop.
        auto value = (*parent)->hashFile(path.substr(path.rfind('/') + 1), LocalGatewayPackageSelection::fileLimit);
        if (!value)
            return Unexpected{value.error()};
        // Size, digest and the executable bit must all agree with the manifest. The mode has to be
        // compared on its own, since the digest covers the content alone.
        if (value->size != entry.size || value->digest != entry.sha256 || value->executable() != entry.executable)
            return Unexpected{Failure::changed};
        // These names promise native code and must hold it. The reverse is covered below: a file
        // that turns out to be ELF under any other name still goes through the signature check.
        const bool mustBeElf = path == LocalGatewayPackageSelection::nodePath || path == zorevu ||
            endsWith(path, ".node") || endsWith(path, ".so");
        if ((mustBeElf && !value->elf) || (path == zorevu && !value->executable()))
            return Unexpected{Failure::untrustedCode};
        if (value->elf) {
            // Node and the `zorevu` program have roles of their own, all other native code shares
            // teamCode. The role decides whether the release manifest names the file directly or
            // through the package manifest.
            const auto role = path == LocalGatewayPackageSelection::nodePath
                ? LocalGatewayPackageSelection::SignatureRole::gatewayNode
                : path == zorevu ? LocalGatewayPackageSelection::SignatureRole::zorevuCode
                                 : LocalGatewayPackageSelection::SignatureRole::teamCode;
            // The value just read is passed along, so the check judges the same bytes as the
            // comparison above and need not read the file again.
            if (auto trusted = validateSignature(packagePath + "/" + path, role, &*value); !trusted)
                return Unexpected{trusted.error()};
        }
        // Moved away last, after the checks that still use it. The values keep the manifest's
        // order, on which the second look relies when it walks both lists together.
        values.push_back(std::move(*value));
    }
    // hashFile() does not look at the directories again, so this is where a folder renamed or
    // replaced during the loop shows up.
    if (auto valid = directories.validateAll(); !valid)
        return Unexpected{valid.error()};

    if (sealed) {
        // The loop above kept no bytes, so the seal is asked for again with its content. Its
        // digest is compared with the manifest's below, which ties the content parsed here to the
        // listed file.
        const auto sealValue = (*package)->file(Directory::split(LocalGatewayPackageSelection::workerSealPath),
                                                LocalGatewayPackageSelection::sealLimit, true);
        if (!sealValue)
            return Unexpected{sealValue.error()};
        const auto parsed = wire::parse(*sealValue->data);
        // Exactly these five members: a missing one and an additional one are both refused before
        // decoding.
        if (!parsed
            || !wire::hasExactKeys(*parsed, {"schema", "platform", "arch", "sourceSha256", "binarySha256"}))
            return Unexpected{Failure::invalidManifest};
        LocalGatewayPackageSelection::WorkerSeal record;
        try {
            record = wire::decodeRecord<LocalGatewayPackageSelection::WorkerSeal>(*parsed);
        } catch (const wire::Failure&) {
            return Unexpected{Failure::invalidManifest};
        } catch (const std::exception&) {
            return Unexpected{Failure::invalidManifest};
        }
        // The seal must name the worker binary by the digest the manifest lists, which the loop
        // has already matched against the file. A seal made for another worker or another
        // architecture is therefore refused.
        if (record.schema != 1 || record.platform != "linux" || record.arch != arch
            || !LocalGatewayPackageSelection::validHex(record.sourceSha256, 64) || record.binarySha256 != worker->sha256
            || sealValue->digest != seal->sha256)
            return Unexpected{Failure::invalidManifest};
    }

    // Runs after all reading of the first look and before the second, so a caller can act at the
    // point where a change must still be noticed. Only one overload of verify() passes a function
    // here.
    if (betweenLooks)
        betweenLooks();

    // The second look: status reads only, no second hash.
    // Told apart from code that fails its checks: there is nothing to launch at all.
    if (packageAbsent((*root)->fd()))
        return Unexpected{Failure::missing};
    if (auto programs = checkPrograms(); !programs)
        return Unexpected{programs.error()};
    // checkPrograms() was given the agent's earlier value again, so the agent's file itself still
    // has to be compared with it by status.
    if (auto same = (*root)->checkFile(LocalGatewayPackageSelection::helperComponents(), *agent); !same)
        return Unexpected{same.error()};
    // The listing reads every file's status by name: what checkFile would read for each.
    const auto treeAgain = (*package)->listing(expected);
    // A tree that took another shape since the first listing has changed; the manifest was fine.
    if (!treeAgain)
        return Unexpected{treeAgain.error() == Failure::invalidManifest ? Failure::changed : treeAgain.error()};
    // The same paths in the same order as in the first listing. This must hold before the loop
    // below pairs files with values by position.
    if (!std::equal(tree->begin(), tree->end(), treeAgain->begin(), treeAgain->end(),
                    [](const std::string& path, const Directory::ListedFile& file) { return path == file.path; }))
        return Unexpected{Failure::changed};
    // The listing is the manifest's paths and its own name, in byte order, as `values` are
    // the manifest's.
    auto value = values.begin();
    // Walks the listing and `values` side by side. The manifest has no entry in `values`, so its
    // name is skipped here and checked by checkFile() further down.
    for (const Directory::ListedFile& listedFile : *treeAgain) {
        if (listedFile.path == manifestName)
            continue;
        // matches() takes in identity, size, both times and the link count, so a file rewritten
        // with equal content is reported as changed too.
        if (value == values.end() || !value->matches(listedFile.status))
            return Unexpected{Failure::changed};
        ++value;
    }
    if (value != values.end())
        return Unexpected{Failure::changed};
    // The directories come after the files they lead to: the statuses were read through these
    // chains, so the chains are confirmed once those reads are done. The package and the root
    // follow at the end for the same reason.
    if (auto valid = directories.validateAll(); !valid)
        return Unexpected{valid.error()};
    if (auto same = (*package)->checkFile({manifestName}, *manifestValue); !same)
        return Unexpected{same.error()};
    if (auto valid = (*package)->validate(); !valid)
        return Unexpected{valid.error()};
    if (auto valid = (*root)->validate(); !valid)
        return Unexpected{valid.error()};

    LocalGatewayPackageSelection::Selection selection;
    selection.node = packagePath + "/" + std::string(LocalGatewayPackageSelection::nodePath);
    selection.entry = packagePath + "/" + std::string(LocalGatewayPackageSelection::entryPath);
    selection.cwd = packagePath + "/gateway";
    selection.helper = agentPath;
    // Listing this script is optional. The field is filled in only when the manifest has it, so no
    // path is given out for a file that was not verified.
    if (listed(LocalGatewayPackageSelection::handsEntryPath))
        selection.handsEntry = packagePath + "/" + std::string(LocalGatewayPackageSelection::handsEntryPath);
    selection.packageDigest = manifestValue->digest;
    // The 40 digits of `sha`, a "-" and the first 12 digits of the manifest's digest, 53
    // characters in all. Two packages from the same `sha` with different manifests therefore
    // normally get different names.
    selection.packageRelease = manifest->sha + "-" + manifestValue->digest.substr(0, 12);
    selection.sourceDigest = manifest->sourceDigest;

    // Collects what a launch depends on, and its canonical text is hashed below. Since the agent's
    // digest and the search path are in it, a new agent gives a new launch digest even when the
    // package stays the same.
    LocalGatewayPackageSelection::LaunchPolicy policy;
    policy.node = selection.node;
    policy.entry = selection.entry;
    policy.cwd = selection.cwd;
    policy.helper = selection.helper;
    policy.packageDigest = manifestValue->digest;
    policy.companionDigest = agent->digest;
    policy.path = LocalGatewayPackageSelection::launchPath(selection.node);
    const auto policyText = LocalGatewayPackageSelection::canonical(policy);
    if (!policyText)
        return Unexpected{Failure::unsafePath};
    selection.launchSelectionDigest = Sha256::hexOf(*policyText);
    return VerifiedInstall{std::move(selection), *agent};
}

// Where a file the release manifest speaks for sits: its install root and its components below it.
struct CodeLocation {
    std::string root;
    std::vector<std::string> components;
    // The key to look up in the package manifest. It stays empty for the roles that the release
    // manifest names directly.
    std::string packageRelative;  // package code only
};

// Works on the path's text alone and opens nothing; an empty result means the path does not fit
// its role. The root it finds selects the release manifest that will judge the file.
std::optional<CodeLocation> locateCode(const std::string& path, LocalGatewayPackageSelection::SignatureRole role)
{
    using Role = LocalGatewayPackageSelection::SignatureRole;
    const std::string packageFolder = joined(LocalGatewayPackageSelection::packageComponents());
    const auto below = [&](const std::vector<std::string>& components) -> std::optional<CodeLocation> {
        const std::string suffix = joined(components);
        if (!endsWith(path, suffix))
            return std::nullopt;
        // What is left after cutting the components off must itself be an install root: with
        // "/opt/pelorin-desk" in front of the suffix the root is exactly that, and any other last
        // component is refused.
        const auto root = installRootPath(path.substr(0, path.size() - suffix.size()));
        if (!root)
            return std::nullopt;
        return CodeLocation{*root, components, {}};
    };
    switch (role) {
    // This role is given the install root and not a file, so the whole path is the root and the
    // program's components are added here.
    case Role::desktopApp: {
        const auto root = installRootPath(path);
        if (!root)
            return std::nullopt;
        return CodeLocation{*root, LocalGatewayPackageSelection::desktopComponents(), {}};
    }
    case Role::companion: return below(LocalGatewayPackageSelection::helperComponents());
    case Role::gatewayNode: {
        auto components = LocalGatewayPackageSelection::packageComponents();
        for (auto& piece : LocalGatewayPackageSelection::Directory::split(LocalGatewayPackageSelection::nodePath))
            components.push_back(piece);
        return below(components);
    }
    case Role::teamCode:
    case Role::zorevuCode: {
        // Finds the install's name directly followed by the package folder. What comes after the
        // marker is the file's path as the package manifest writes it, and it must pass the same
        // rule as the paths there.
        const std::string marker = std::string(installSuffix).append(packageFolder).append("/");
        const std::size_t at = path.find(marker);
        if (at == std::string::npos)
            return std::nullopt;
        const std::string relative = path.substr(at + marker.size());
        if (!LocalGatewayPackageSelection::Directory::validRelative(relative))
            return std::nullopt;
        auto components = LocalGatewayPackageSelection::packageComponents();
        for (auto& piece : LocalGatewayPackageSelection::Directory::split(relative))
            components.push_back(piece);
        // Cuts after the install's name: in a path that starts with "/opt/pelorin-desk/" the
        // marker is found at 4, and 4 + 1 + 12 = 17 characters give "/opt/pelorin-desk".
        return CodeLocation{path.substr(0, at + 1 + LocalGatewayPackageSelection::installRootName.size()), components,
                            relative};
    }
    }
    return std::nullopt;
}

// Works its way from the release manifest to the file: directly by identifier for a program,
// through the package manifest for other package code. `read` may be null, and then the file is
// read here. Each failure, a file that cannot be opened included, comes back as untrustedCode.
PackageResult checkReleasedCode(const std::string& path, LocalGatewayPackageSelection::SignatureRole role,
                                const LocalGatewayPackageSelection::FileValue* read,
                                const std::shared_ptr<LocalGatewayPackageSelection::VerifiedFiles>& verified)
{
    const auto location = locateCode(path, role);
    if (!location)
        return Unexpected{LocalGatewayPackageSelection::Failure::untrustedCode};
    const auto root = LocalGatewayPackageSelection::Directory::openAbsolute(location->root, verified);
    if (!root)
        return Unexpected{LocalGatewayPackageSelection::Failure::untrustedCode};
    // Read anew for each call; with a record in `verified`, a file whose status still matches can
    // be answered from there instead of being hashed again.
    const auto releaseBytes = (*root)->file(LocalGatewayPackageSelection::releaseManifestComponents(),
                                            LocalGatewayPackageSelection::releaseManifestLimit, true);
    if (!releaseBytes)
        return Unexpected{LocalGatewayPackageSelection::Failure::untrustedCode};
    const auto release = CompanionReleaseManifest::parse(*releaseBytes->data, location->root + "/bin");
    if (!release)
        return Unexpected{LocalGatewayPackageSelection::Failure::untrustedCode};

    // Owns the value read here, so that `read` can point at it until the end of the function.
    std::optional<LocalGatewayPackageSelection::FileValue> own;
    if (!read) {
        const std::uint64_t limit = role == LocalGatewayPackageSelection::SignatureRole::desktopApp
            ? LocalGatewayPackageSelection::desktopFileLimit
            : LocalGatewayPackageSelection::fileLimit;
        auto value = (*root)->file(location->components, limit, false);
        if (!value)
            return Unexpected{LocalGatewayPackageSelection::Failure::untrustedCode};
        own = std::move(*value);
        read = &*own;
    }
    if (!read->elf)
        return Unexpected{LocalGatewayPackageSelection::Failure::untrustedCode};

    // The companion and the node program are settled by their digest alone. The desktop program
    // must match as well, but goes on to the package manifest; the roles without an identifier
    // skip this block.
    if (const auto identifier = LocalGatewayPackageSelection::releaseIdentifier(role)) {
        const auto program = release->program(*identifier);
        if (!program || program->sha256 != read->digest)
            return Unexpected{LocalGatewayPackageSelection::Failure::untrustedCode};
        if (role != LocalGatewayPackageSelection::SignatureRole::desktopApp)
            return LocalGatewayPackageSelection::Done{};
    }

    // The package manifest the release vouches for. The install as a whole is released with it,
    // as its files are listed in it; other package code is trusted when it is listed there.
    const auto vouched = release->program(LocalGatewayPackageSelection::gatewayManifestIdentifier);
    auto components = LocalGatewayPackageSelection::packageComponents();
    components.emplace_back(LocalGatewayPackageSelection::manifestName);
    // The desk's check needs the digest alone.
    const auto manifestValue = (*root)->file(components, LocalGatewayPackageSelection::manifestLimit,
                                             role != LocalGatewayPackageSelection::SignatureRole::desktopApp);
    // The package manifest must be the one the release lists, by digest. Only after this
    // comparison is its content decoded and used for a lookup, so nothing is concluded from a
    // manifest the release does not list.
    if (!vouched || !manifestValue || manifestValue->digest != vouched->sha256)
        return Unexpected{LocalGatewayPackageSelection::Failure::untrustedCode};
    // Returns before `data` is used, since the bytes were not kept for this role.
    if (role == LocalGatewayPackageSelection::SignatureRole::desktopApp)
        return LocalGatewayPackageSelection::Done{};
    const auto manifest = LocalGatewayPackageSelection::decodeManifest(*manifestValue->data);
    if (!manifest)
        return Unexpected{LocalGatewayPackageSelection::Failure::untrustedCode};
    // For package code the chain ends here: the release lists the manifest's digest, and the
    // manifest lists this file's digest under its relative path.
    const auto entry = manifest->files.find(location->packageRelative);
    if (entry == manifest->files.end() || entry->second.sha256 != read->digest)
        return Unexpected{LocalGatewayPackageSelection::Failure::untrustedCode};
    return LocalGatewayPackageSelection::Done{};
}

std::optional<std::string> readLink(const std::string& path)
{
    // readlink() neither ends the text with a zero nor reports that it cut it. The result is
    // therefore built from the count, and a completely filled buffer is refused as possibly cut.
    std::array<char, PATH_MAX + 1> buffer{};
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::optional<std::string> smallProcFile(const char* path)
{
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    std::array<char, 4096> buffer{};
    // A single read of at most 4,096 bytes, repeated only when a signal interrupts it; anything
    // beyond that would be cut off. An empty file gives no value, the same as a failed read.
    const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
    if (n <= 0)
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The running agent from /proc/self: enough to notice that the process or its program changed
// while the package was verified.
std::optional<LocalGatewayProcessIdentity::Snapshot> observeOwnProcess()
{
    LocalGatewayProcessIdentity::Snapshot snapshot;
    const auto boot = smallProcFile("/proc/sys/kernel/random/boot_id");
    const auto stat = smallProcFile("/proc/self/stat");
    const auto executable = readLink("/proc/self/exe");
    if (!boot || !stat || !executable)
        return std::nullopt;
    // Without the line end, which is not part of the identifier. A text that has none is taken
    // whole.
    const auto bootID = Uuid::parse(boot->substr(0, boot->find('\n')));
    // The start time is the 22nd field, counted after the command name's closing parenthesis.
    const std::size_t close = stat->rfind(')');
    if (!bootID || close == std::string::npos)
        return std::nullopt;
    // Skips ") " and lands on field 3. The loop then makes 19 steps, each to just after the next
    // space, and stops at field 22.
    std::size_t at = close + 2;
    for (int field = 3; field < 22 && at < stat->size(); ++field)
        at = stat->find(' ', at) + 1;
    if (at == 0 || at >= stat->size())
        return std::nullopt;
    const std::uint64_t ticks = std::strtoull(stat->c_str() + at, nullptr, 10);
    const long hertz = ::sysconf(_SC_CLK_TCK);
    if (hertz <= 0)
        return std::nullopt;
    snapshot.bootID = *bootID;
    snapshot.pid = static_cast<std::int32_t>(::getpid());
    // Ticks are split without floating point: 12345 ticks at 100 per second are 123 seconds, and
    // the remaining 45 ticks are 45 * 1000000 / 100 = 450000 microseconds.
    snapshot.startSeconds = ticks / static_cast<std::uint64_t>(hertz);
    snapshot.startMicroseconds =
        (ticks % static_cast<std::uint64_t>(hertz)) * 1000000 / static_cast<std::uint64_t>(hertz);
    snapshot.userID = ::geteuid();
    snapshot.realUserID = ::getuid();
    snapshot.executablePath = *executable;
    return snapshot;
}

} // namespace

LocalGatewayPackageSelection::Step LocalGatewayPackageSelection::beginStep()
{
    // A new, empty record each time. Reusing one for a later step would let that step take over
    // values it did not read itself.
    return std::make_shared<VerifiedFiles>();
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Selection>
LocalGatewayPackageSelection::verify(const std::string& installRoot, const std::string& arch,
                                     const SignatureCheck& validateSignature)
{
    // The empty function is spelled out with its type, because a plain {} could just as well start
    // the overload that takes a Step.
    return verify(installRoot, arch, validateSignature, std::function<void()>());
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Selection>
LocalGatewayPackageSelection::verify(const std::string& installRoot, const std::string& arch,
                                     const SignatureCheck& validateSignature, const std::function<void()>& betweenLooks)
{
    // No record is passed, so a file needed twice in this verification is also read twice.
    auto verified = verifyInstall(installRoot, arch, validateSignature, betweenLooks, {});
    if (!verified)
        return Unexpected{verified.error()};
    return std::move(verified->selection);
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Selection>
LocalGatewayPackageSelection::verify(const std::string& installRoot, const std::string& arch,
                                     const SignatureCheck& validateSignature, const Step& step)
{
    // The record is used for the files verifyInstall() opens. A signature check that is to share
    // it must be given the same step, as Self::live() does.
    auto install = verifyInstall(installRoot, arch, validateSignature, {}, step);
    if (!install)
        return Unexpected{install.error()};
    return std::move(install->selection);
}

PackageResult LocalGatewayPackageSelection::verifySignature(const std::string& path, SignatureRole role,
                                                            const FileValue* read, const Step& step)
{
    return checkReleasedCode(path, role, read, step);
}

std::optional<std::string_view> LocalGatewayPackageSelection::releaseIdentifier(SignatureRole role)
{
    switch (role) {
    case SignatureRole::desktopApp: return companionPeerIdentifier(CompanionPeer::desktopApp);
    case SignatureRole::companion: return companionPeerIdentifier(CompanionPeer::companionAgent);
    case SignatureRole::gatewayNode: return gatewayNodeIdentifier;
    case SignatureRole::teamCode:
    // Package code has no name of its own in the release. checkReleasedCode() takes the empty
    // result as the sign to look it up in the package manifest.
    case SignatureRole::zorevuCode: return std::nullopt;
    }
    return std::nullopt;
}

std::string LocalGatewayPackageSelection::architecture(std::string_view machine)
{
    // Translates the kernel's machine names into those of the manifest. Any other name is returned
    // unchanged and later refused by verifyInstall(), which knows only "x64" and "arm64".
    if (machine == "x86_64")
        return "x64";
    if (machine == "aarch64" || machine == "arm64")
        return "arm64";
    return std::string(machine);
}

LocalGatewayPackageSelection::Self LocalGatewayPackageSelection::Self::live(Step step)
{
    Self self;
    self.observe = [](const std::optional<LocalGatewayProcessIdentity::Snapshot>&) { return observeOwnProcess(); };
    struct utsname name {};
    // If uname() fails, the architecture stays empty and the verification ends with unsafePath
    // instead of assuming one.
    self.arch = ::uname(&name) == 0 ? architecture(name.machine) : std::string();
    // Must be set before the callback below is made, which copies it. Both then hold the same
    // record, and the copy keeps it alive for as long as the callback exists.
    self.verified = std::move(step);
    self.validateSignature = [verified = self.verified](const std::string& path, SignatureRole role,
                                                        const FileValue* read) {
        return verifySignature(path, role, read, verified);
    };
    return self;
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Selection> LocalGatewayPackageSelection::current()
{
    // The record lives for this one call only, so the next call reads the files afresh.
    return current(beginStep());
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Selection>
LocalGatewayPackageSelection::current(const Step& step)
{
    return current(Self::live(step));
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Selection>
LocalGatewayPackageSelection::current(const Self& self)
{
    const uid_t user = ::getuid();
    // Root is turned away, and so is a process whose effective user differs from its real one. The
    // ownership rules of the directory chain are tied to the real user.
    if (user == 0 || ::geteuid() != user)
        return Unexpected{Failure::unavailable};
    // The first of two snapshots that enclose the verification; the second is compared with it at
    // the end.
    const auto first = self.observe(std::nullopt);
    if (!first)
        return Unexpected{Failure::unavailable};

    // The running image: its link text names the program, and the inode it leads to must be the
    // very file the verification reads. A replaced program reads " (deleted)".
    const auto image = readLink(self.executableLink);
    // stat() follows the link to the program that is running, so this gives its device and inode
    // whatever now lies under its name.
    struct stat running {};
    if (!image || endsWith(*image, " (deleted)") || ::stat(self.executableLink.c_str(), &running) != 0)
        return Unexpected{Failure::untrustedCode};
    if (*image != first->executablePath)
        return Unexpected{Failure::untrustedCode};

    // The install root is not configured anywhere: it is what remains of the agent's path once the
    // helper's components are cut off. verifyInstall() then checks that the rest ends in the
    // install's name.
    const std::string suffix = joined(helperComponents());
    if (!endsWith(*image, suffix))
        return Unexpected{Failure::unsafePath};
    const std::string installRoot = image->substr(0, image->size() - suffix.size());

    auto verified = verifyInstall(installRoot, self.arch, self.validateSignature, {}, self.verified);
    if (!verified)
        return Unexpected{verified.error()};
    // The file that was hashed must be the one this process runs. Comparing paths would not show
    // it, since another file may have been put under the same name.
    if (static_cast<std::uint64_t>(running.st_dev) != verified->agent.identity.device
        || static_cast<std::uint64_t>(running.st_ino) != verified->agent.identity.inode)
        return Unexpected{Failure::untrustedCode};

    // Another boot, process, start time, user or program path means the answer was worked out for
    // something else, so it is dropped.
    const auto second = self.observe(first);
    if (!second || *second != *first)
        return Unexpected{Failure::changed};
    return std::move(verified->selection);
}

bool LocalGatewayPackageSelection::validHex(std::string_view text, std::size_t count)
{
    // Exact length and lower case only. With one spelling for each value, digests can be compared
    // as plain text in the other functions.
    if (text.size() != count)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string LocalGatewayPackageSelection::launchPath(const std::string& node)
{
    // Puts node's own folder first, so it is searched before the system's: "/a/bin/node" gives
    // "/a/bin:/usr/local/bin:" and so on. `node` is expected to contain a "/", as the absolute
    // path from verifyInstall() does.
    return node.substr(0, node.rfind('/')) + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
}

std::optional<std::string> LocalGatewayPackageSelection::canonical(const Manifest& manifest)
{
    // The other members through the table; "files", which is nearly all of the text, written
    // straight, as the table of FileEntry and the writer of sortedText() would write it.
    static_assert(std::tuple_size_v<decltype(FileEntry::fields())> == 3);
    // Fails when the manifest cannot be encoded; the paths and digests of the files are checked
    // separately in the loop below.
    auto text = manifestFrame(manifest);
    if (!text)
        return std::nullopt;
    // A member name is followed by ':', a string's content never by an unescaped '"': this is
    // the member itself.
    constexpr std::string_view emptyFiles = "\"files\":{}";
    const std::size_t at = text->find(emptyFiles);
    if (at == std::string::npos)
        return std::nullopt;
    std::string files;
    files.reserve(manifest.files.size() * 128);
    bool first = true;
    for (const auto& [path, entry] : manifest.files) {
        if (!first)
            files += ',';
        first = false;
        if (!appendJsonString(files, path))
            return std::nullopt;
        // Members in byte order and without spaces, as sortedText() orders them.
        // readCanonicalFiles() expects exactly these tokens.
        files += entry.executable ? ":{\"executable\":true,\"sha256\":" : ":{\"executable\":false,\"sha256\":";
        if (!appendJsonString(files, entry.sha256))
            return std::nullopt;
        files += ",\"size\":";
        files += std::to_string(entry.size);
        files += '}';
    }
    // `emptyFiles` has 10 characters, so the offset is 9 and the entries land between the two
    // braces. With no files, nothing is inserted and the text stays as it was.
    text->insert(at + emptyFiles.size() - 1, files);
    return text;
}

std::optional<LocalGatewayPackageSelection::Manifest>
LocalGatewayPackageSelection::decodeManifest(std::string_view bytes)
{
    // "files", nearly all of the text, is read straight in the form canonical() writes it; the
    // other members through the codec, with "files" left empty. Whatever is read, the text must
    // then be the canonical text of what was read, byte for byte.
    constexpr std::string_view filesKey = "\"files\":{";
    const std::size_t start = bytes.find(filesKey);
    if (start == std::string_view::npos)
        return std::nullopt;
    Manifest manifest;
    // The key ends with the '{', so stepping back one character from its end starts the reader on
    // that brace.
    const auto end = readCanonicalFiles(bytes, start + filesKey.size() - 1, manifest.files);
    if (!end)
        return std::nullopt;
    // Joins the text up to and including the '{' with the text from the closing '}' on:
    // {"dirty":false,"files":{...},"schema":1} becomes {"dirty":false,"files":{},"schema":1}.
    std::string rest(bytes.substr(0, start + filesKey.size()));
    rest.append(bytes.substr(*end - 1));
    // With exceptions turned off, bad JSON gives a discarded value, which the is_object() test
    // below refuses.
    nlohmann::json document = nlohmann::json::parse(rest.begin(), rest.end(), nullptr, /*allow_exceptions=*/false,
                                                     /*ignore_comments=*/false);
    if (!document.is_object() || !document.contains("files") || document["files"] != nlohmann::json::object())
        return std::nullopt;
    // Set aside because the assignment below replaces the whole manifest. They are put back once
    // the frame has been compared.
    auto files = std::move(manifest.files);
    try {
        document.erase("files");
        manifest = wire::decodeRecord<Manifest>(wire::Json(document));
    } catch (const wire::Failure&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Only the build's own bytes: no spacing, no reordering, no unknown or repeated member. The
    // files were read in their one spelling, so the rest must be what canonical() writes
    // around them, byte for byte.
    const auto frame = manifestFrame(manifest);
    // The parser would accept spaces, another member order or a repeated member, of which it keeps
    // one value. Writing the members again gives different text in those cases, and the comparison
    // refuses it.
    if (!frame || *frame != rest)
        return std::nullopt;
    manifest.files = std::move(files);
    return manifest;
}

std::string_view failureName(LocalGatewayPackageSelection::Failure failure)
{
    using Failure = LocalGatewayPackageSelection::Failure;
    // The switch has no default, so a compiler can point out an enumerator added without a name. A
    // value outside the enumeration falls through to "unknown".
    switch (failure) {
    case Failure::unavailable: return "unavailable";
    case Failure::unsafePath: return "unsafePath";
    case Failure::invalidManifest: return "invalidManifest";
    case Failure::changed: return "changed";
    case Failure::untrustedCode: return "untrustedCode";
    case Failure::missing: return "missing";
    }
    return "unknown";
}

} // namespace pelorin
