/*
 * Works out names and paths for the terminal's tmux use and checks the folder that will hold the
 * socket. Control for a socket runs from choosing the folder, through the custody checks on it, to
 * joining it with one of the candidate file names and measuring the result. Refusals on that path
 * come back as one error kind with a full sentence, while session names and the child environment
 * are plain values with no error path. No state is kept between calls, but choosing and preparing
 * a folder may create it on disk.
 */
#include "desktop/terminal/TerminalNames.h"

#include "base/PrivateFolderPlace.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

namespace pelorin {

namespace {

const QLatin1StringView terminalSessionPrefix("pel-");
// The set has neither ":" nor ".", which tmux uses as separators in its targets, and no upper-case
// letters, so a name must be lowered before it is checked.
const QLatin1StringView terminalSessionCharacters("abcdefghijklmnopqrstuvwxyz0123456789-");
// Fills the %1 in sentences that begin "The %1", so it carries no article and no capital.
const QLatin1StringView terminalSocketSubject("private terminal socket directory");

QString systemDescription(int error)
{
    return QString::fromStdString(std::error_code(error, std::generic_category()).message());
}

// Length, creation and custody failures share this kind, so only the text tells them apart.
TerminalOwnershipError insecureSocket(QString text)
{
    return TerminalOwnershipError::withText(TerminalOwnershipError::Kind::socketDirectoryInsecure, std::move(text));
}

} // namespace

// ---- socket layout -----------------------------------------------------------------------------

namespace TerminalSocketLayout {

QString directoryURL(std::uint32_t userID)
{
    return QStringLiteral("/tmp/pln-") + QString::number(userID);
}

QString directoryFor(std::uint32_t userID, const QString& home)
{
    return directoryFor(directoryURL(userID), userID, home);
}

QString directoryFor(const QString& usual, std::uint32_t userID, const QString& home)
{
    const PrivateFolderPlace place{QFile::encodeName(usual).toStdString(),
                                   home.startsWith(QLatin1Char('/'))
                                       ? QFile::encodeName(home + QStringLiteral("/.cache/pln")).toStdString()
                                       : std::string()};
    const auto chosen = place.choose(userID, true);
    // When nothing is chosen the usual path is returned all the same, so a result from here does
    // not mean that the folder passed any check; prepareDirectory() still has to run on it.
    return chosen ? QFile::decodeName(chosen->c_str()) : usual;
}

QStringList collisionCandidates(const QUuid& workspaceID)
{
    // Id128 writes the id as 32 hex digits without braces or hyphens, so the last candidate holds
    // the whole id and each shorter one is a prefix of it.
    const QString digits = workspaceID.toString(QUuid::Id128).toLower();
    QStringList names;
    for (const int count : {8, 12, 16, 32})
        names.append(QStringLiteral("c-") + digits.left(count) + QStringLiteral(".sock"));
    return names;
}

Expected<QString, TerminalOwnershipError> socketPath(const QString& directory, const QString& fileName)
{
    QString path = directory;
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    path.append(fileName);
    // The limit counts encoded bytes, not QString characters: an "é" in the folder name costs two.
    // "/tmp/pln-1000" with an 8-digit name comes to 13 + 1 + 15 = 29 bytes.
    const qsizetype bytes = path.toUtf8().size();
    if (bytes > longestSocketPath)
        return Unexpected{insecureSocket(
            QStringLiteral("The private terminal socket path is %1 bytes; Unix sockets are limited to 103 bytes.")
                .arg(bytes))};
    return path;
}

} // namespace TerminalSocketLayout

// ---- custody -----------------------------------------------------------------------------------

std::optional<QString> ownershipAndModeProblem(const TerminalItemAttributes& attributes, unsigned maximumMode,
                                               const QString& subject, std::uint32_t currentUserID)
{
    // An attribute that could not be read is a refusal, never a pass. The mode is an upper bound,
    // not an exact match: with a maximum of 0700, 0500 passes, while 0750 leaves 0050 outside the
    // mask and is refused.
    if (!attributes.owner)
        return QStringLiteral("The %1 owner could not be determined.").arg(subject);
    if (!attributes.permissions)
        return QStringLiteral("The %1 permissions could not be determined.").arg(subject);
    if (*attributes.owner != currentUserID)
        return QStringLiteral("The %1 is owned by another user.").arg(subject);
    // Set-id and sticky bits lie outside every maximum we use, so they are refused as well.
    if ((*attributes.permissions & ~maximumMode) != 0)
        return QStringLiteral("The %1 is readable or writable by other users.").arg(subject);
    return std::nullopt;
}

namespace TerminalSocketCustody {

std::uint32_t processUserID()
{
    return ::getuid();
}

namespace {

// The absolute path with "." and ".." removed by their text alone.
QString lexicalTerminalPath(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

} // namespace

Expected<std::monostate, TerminalOwnershipError> prepareDirectory(const QString& directory,
                                                                  const CurrentUserID& currentUserID)
{
    const QByteArray native = QFile::encodeName(directory);
    struct stat found {};
    // stat() follows links, so a dangling link also looks missing here; mkdir() then fails on the
    // existing name and the call ends with that error.
    if (::stat(native.constData(), &found) != 0) {
        if (::mkdir(native.constData(), 0700) != 0)
            return Unexpected{insecureSocket(
                QStringLiteral("The private terminal socket directory could not be created: ") +
                systemDescription(errno))};
    }

    // A link anywhere in the path could hand the socket to whoever controls its target; and
    // "x/.." is resolved by the system through x, so the path as given is the one resolved.
    const QString lexical = lexicalTerminalPath(directory);
    char resolved[PATH_MAX];
    // Both sides are cleaned before comparing, so a trailing slash makes no difference. If "/a"
    // links to "/c", then "/a/b" resolves to "/c/b" and is refused.
    if (::realpath(native.constData(), resolved) != nullptr &&
        lexicalTerminalPath(QFile::decodeName(resolved)) != lexical)
        return Unexpected{insecureSocket(QStringLiteral("The private terminal socket path contains a symlink."))};

    // Looked up again because the first result is not filled in when the folder was only just
    // made.
    if (::stat(native.constData(), &found) != 0 || !S_ISDIR(found.st_mode))
        return Unexpected{insecureSocket(QStringLiteral("The private terminal socket path is not a directory."))};

    struct stat item {};
    // lstat() describes the entry itself, so the owner and mode judged below are not those of a
    // link's target.
    if (::lstat(native.constData(), &item) != 0)
        return Unexpected{insecureSocket(
            QStringLiteral("The private terminal socket directory could not be inspected: ") +
            systemDescription(errno))};

    // The mask drops the file-type bits, which would otherwise exceed any allowed mode.
    const TerminalItemAttributes attributes{.owner = item.st_uid, .permissions = unsigned(item.st_mode & 07777)};
    if (auto problem = ownershipAndModeProblem(attributes, 0700, terminalSocketSubject, currentUserID()))
        return Unexpected{insecureSocket(std::move(*problem))};
    return std::monostate{};
}

} // namespace TerminalSocketCustody

// ---- session names -----------------------------------------------------------------------------

TerminalSessionName TerminalSessionName::make(QStringView title, QStringView disambiguator)
{
    const QString lowered = title.toString().toLower();
    QString slug;
    // Each run of other characters becomes a single hyphen, and the loops below trim the ends: "My
    // App (2)" gives "my-app-2-" and then "my-app-2". Letters outside ASCII count as separators
    // too, so a title made only of them ends up as "term".
    for (const char32_t scalar : lowered.toUcs4()) {
        const bool asciiLetterOrDigit =
            (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z') || (scalar >= U'0' && scalar <= U'9');
        if (asciiLetterOrDigit)
            slug.append(QChar(char16_t(scalar)));
        else if (!slug.endsWith(QLatin1Char('-')))
            slug.append(QLatin1Char('-'));
        if (slug.size() >= longestSlug)
            break;
    }
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    slug.truncate(longestSlug);
    if (slug.isEmpty())
        slug = QStringLiteral("term");

    QString name = terminalSessionPrefix + slug + QLatin1Char('-') + disambiguator.toString();
    // The slug and disambiguator share 29 characters with the hyphen between them. An 8-character
    // disambiguator leaves room for a slug of 20; a longer slug is not shortened further but
    // replaced whole by "term".
    if (isValid(name))
        return TerminalSessionName(std::move(name));
    name = terminalSessionPrefix + QStringLiteral("term-") + disambiguator.toString();
    // "term-" takes 5 of the 29 body characters, which is where the limit of 24 for the
    // disambiguator comes from. The assertion is active in debug builds only, so callers must keep
    // to that limit.
    Q_ASSERT_X(isValid(name), "TerminalSessionName::make", "the disambiguator breaks the name rule");
    return TerminalSessionName(std::move(name));
}

bool TerminalSessionName::isValid(QStringView name)
{
    if (!name.startsWith(terminalSessionPrefix))
        return false;
    const QStringView body = name.mid(terminalSessionPrefix.size());
    // Only a leading hyphen is refused: "pel--a" fails, "pel-a-" passes.
    if (body.isEmpty() || body.size() > longestBody || body.front() == QLatin1Char('-'))
        return false;
    return std::all_of(body.begin(), body.end(),
                       [](QChar c) { return terminalSessionCharacters.contains(c); });
}

// ---- the client's environment ------------------------------------------------------------------

namespace TerminalChildEnvironment {

QStringList variables(const QProcessEnvironment& environment)
{
    QProcessEnvironment child = environment;
    child.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    child.remove(QStringLiteral("TMUX"));
    child.remove(QStringLiteral("TMUX_PANE"));
    QStringList entries;
    for (const QString& name : child.keys())
        entries.append(name + QLatin1Char('=') + child.value(name));
    // Whole entries are compared, "=" included, so "A1=x" comes before "A=x".
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace TerminalChildEnvironment

} // namespace pelorin
