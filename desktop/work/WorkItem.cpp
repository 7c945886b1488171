/*
 * Gives Work place items an order, a hash and a text key, spells filters and tabs as text, and
 * brings folder paths to one canonical form. key() and fromKey() are two halves of one format, so
 * a change to the kind words or the bars must be made in both. Ordering and hashing go by the
 * variant's alternative first and its payload second. The path half needs Linux: it opens a path,
 * asks /proc which folder was reached and falls back to realpath(). WorkList matches terminal
 * folders to project folders by comparing the resolved texts, so both sides must pass through
 * resolve() first.
 */
#include "desktop/work/WorkItem.h"

#include "desktop/work/WorkJoinedText.h"

#include <QDir>
#include <QHash>
#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

namespace pelorin {

namespace {

// Exact text order, by UTF-16 code units: upper and lower case differ.
std::strong_ordering exactOrder(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseSensitive) <=> 0;
}

} // namespace

std::strong_ordering WorkItemID::Project::operator<=>(const Project& other) const
{
    return exactOrder(key, other.key);
}

std::strong_ordering WorkItemID::Session::operator<=>(const Session& other) const
{
    return exactOrder(id, other.id);
}

std::strong_ordering WorkItemID::Task::operator<=>(const Task& other) const
{
    // The project decides and the task only breaks ties: ("a", "z") stands before ("b", "a").
    if (const auto byProject = exactOrder(project, other.project); byProject != 0)
        return byProject;
    return exactOrder(task, other.task);
}

std::strong_ordering WorkItemID::Terminal::operator<=>(const Terminal& other) const
{
    // The fields are compared as unsigned numbers from first to last, which is also the order of
    // the written hexadecimal text in one letter case.
    const auto tie = [](const QUuid& u) {
        return std::make_tuple(u.data1, u.data2, u.data3, u.data4[0], u.data4[1], u.data4[2], u.data4[3], u.data4[4],
                               u.data4[5], u.data4[6], u.data4[7]);
    };
    return tie(id) <=> tie(other.id);
}

std::strong_ordering WorkItemID::operator<=>(const WorkItemID& other) const
{
    // Kinds stand in the variant's order: project, session, task, terminal. Reordering the
    // alternatives in Kind changes this order.
    if (const auto byKind = kind_.index() <=> other.kind_.index(); byKind != 0)
        return byKind;
    return std::visit(
        [&](const auto& mine) -> std::strong_ordering {
            using T = std::decay_t<decltype(mine)>;
            // std::get cannot throw here, because the indexes were found equal above.
            return mine <=> std::get<T>(other.kind_);
        },
        kind_);
}

size_t qHash(const WorkItemID& id, size_t seed)
{
    struct Visitor {
        size_t seed;
        // The leading number tells the kinds apart, so a project and a session with the same text
        // are hashed from different input. Equal items get equal hashes for the same seed, as
        // QHash requires.
        size_t operator()(const WorkItemID::Project& p) const { return qHashMulti(seed, 0, p.key); }
        size_t operator()(const WorkItemID::Session& s) const { return qHashMulti(seed, 1, s.id); }
        size_t operator()(const WorkItemID::Task& t) const { return qHashMulti(seed, 2, t.project, t.task); }
        size_t operator()(const WorkItemID::Terminal& t) const { return qHashMulti(seed, 3, t.id); }
    };
    return std::visit(Visitor{seed}, id.kind());
}

QString WorkItemID::key(QStringView prefix) const
{
    struct Visitor {
        QStringView prefix;
        QString operator()(const Project& p) const { return joinedText({prefix, u"project|", p.key}); }
        QString operator()(const Session& s) const { return joinedText({prefix, u"session|", s.id}); }
        QString operator()(const Task& t) const { return joinedText({prefix, u"task|", t.project, u"|", t.task}); }
        QString operator()(const Terminal& t) const
        {
            // Written in upper case; fromKey() reads either case, since parsing hexadecimal digits
            // ignores it.
            return joinedText({prefix, u"terminal|", t.id.toString(QUuid::WithoutBraces).toUpper()});
        }
    };
    return std::visit(Visitor{prefix}, kind_);
}

// The first bar ends the kind and the second divides the payload. "task|p|a|b" gives part2 "p" and
// part3 "a|b", so a task id may hold bars. part3 is absent without a second bar but present and
// empty for "task|p|", and both are refused for a task.
std::optional<WorkItemID> WorkItemID::fromKey(QStringView key)
{
    // At most three parts: split at the first two bars only, empty parts kept.
    const qsizetype first = key.indexOf(u'|');
    if (first < 0)
        return std::nullopt;
    const QStringView kind = key.first(first);
    const QStringView rest = key.sliced(first + 1);
    const qsizetype second = rest.indexOf(u'|');
    const QStringView part2 = second < 0 ? rest : rest.first(second);
    const std::optional<QStringView> part3 = second < 0 ? std::nullopt : std::optional(rest.sliced(second + 1));
    if (part2.isEmpty())
        return std::nullopt;

    if (kind == u"project")
        return part3 ? std::nullopt : std::optional(project(part2.toString()));
    // The whole rest is the id, bars included: "session|a|b" names the session "a|b".
    if (kind == u"session")
        return session(rest.toString());
    if (kind == u"task") {
        if (!part3 || part3->isEmpty())
            return std::nullopt;
        return task(part2.toString(), part3->toString());
    }
    if (kind == u"terminal") {
        // Only the 36-character form: a null result must not stand for text that is no UUID.
        if (part3 || part2.size() != 36)
            return std::nullopt;
        const QUuid id = QUuid::fromString(part2);
        if (id.isNull() && part2 != u"00000000-0000-0000-0000-000000000000")
            return std::nullopt;
        return terminal(id);
    }
    return std::nullopt;
}

QLatin1StringView rawValue(WorkFilter filter)
{
    switch (filter) {
    case WorkFilter::all:
        return QLatin1StringView("all");
    case WorkFilter::needsMe:
        return QLatin1StringView("needsMe");
    case WorkFilter::running:
        return QLatin1StringView("running");
    case WorkFilter::stalled:
        return QLatin1StringView("stalled");
    case WorkFilter::idle:
        return QLatin1StringView("idle");
    }
    return {};
}

std::optional<WorkFilter> workFilter(QStringView raw)
{
    // Only filters listed in allWorkFilters can be read back, so a new one must be added there as
    // well as to rawValue().
    for (WorkFilter filter : allWorkFilters) {
        if (raw == rawValue(filter))
            return filter;
    }
    return std::nullopt;
}

QLatin1StringView rawValue(WorkDetailTab tab)
{
    switch (tab) {
    case WorkDetailTab::progress:
        return QLatin1StringView("progress");
    case WorkDetailTab::history:
        return QLatin1StringView("history");
    case WorkDetailTab::terminal:
        return QLatin1StringView("terminal");
    case WorkDetailTab::questions:
        return QLatin1StringView("questions");
    }
    return {};
}

std::optional<WorkDetailTab> workDetailTab(QStringView raw)
{
    for (WorkDetailTab tab : allWorkDetailTabs) {
        if (raw == rawValue(tab))
            return tab;
    }
    return std::nullopt;
}

// WorkList's rowOrder() adds this rank to the row kind times 8, so ranks must stay within 0 to 7
// or rows of one kind would run into the next.
int listRank(WorkActivity activity)
{
    switch (activity) {
    case WorkActivity::needsYou:
        return 0;
    case WorkActivity::stalled:
        return 1;
    case WorkActivity::running:
        return 2;
    case WorkActivity::upNext:
        return 3;
    case WorkActivity::idle:
        return 4;
    case WorkActivity::ended:
        return 5;
    }
    return 5;
}

namespace WorkFolderPath {

namespace {

// A null user means the user running this process. The entry's texts lie in `buffer`, so the
// folder is decoded into a QString before the buffer is freed.
std::optional<QString> passwordHome(const char* user)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when the system names no limit.
    if (size <= 0)
        size = 16384;
    std::unique_ptr<char[]> buffer(new char[std::size_t(size)]);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = user ? getpwnam_r(user, &entry, buffer.get(), std::size_t(size), &found)
                        : getpwuid_r(getuid(), &entry, buffer.get(), std::size_t(size), &found);
    // An unknown user is no error to these calls: rc is 0 and `found` stays null, so both are
    // checked.
    if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir)
        return std::nullopt;
    return QFile::decodeName(found->pw_dir);
}

std::optional<QString> libraryRealPath(const QByteArray& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return std::nullopt;
    return QFile::decodeName(resolved);
}

// The kernel walks the path once to open it and names the folder it reached; realpath() would
// read each prefix of the path as a link, walking it again from the root every time.
std::optional<QString> realPath(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_PATH asks for no read permission on the target itself and follows a link at the end of the
    // path. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(encoded.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        // The path is not there; anything else (no descriptor left) is asked of realpath().
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP || errno == ENAMETOOLONG)
            return std::nullopt;
        return libraryRealPath(encoded);
    }
    char name[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    // readlink() writes no closing NUL, so the text is bounded by `length`. A result that fills
    // the buffer may have been cut and counts as a failure below.
    const ssize_t length = ::readlink(link.constData(), name, sizeof name);
    ::close(fd);
    const QByteArrayView reached(name, length > 0 ? length : 0);
    // Without /proc, cut short, or removed meanwhile: realpath() answers.
    if (length <= 0 || length >= qsizetype(sizeof name) || !reached.startsWith('/') || reached.endsWith(" (deleted)"))
        return libraryRealPath(encoded);
    return QFile::decodeName(QByteArray(name, length));
}

} // namespace

// Works in order: trim, expand "~", refuse what is not absolute, fold slashes, resolve the longest
// existing prefix, then fold the tail by text. The file system is consulted, so the same text can
// give another result once folders or links change.
std::optional<QString> resolve(QStringView raw, const std::optional<QString>& home)
{
    QString path = raw.trimmed().toString();
    // A NUL would cut the text the file system sees, so a longer path would stand for a shorter one.
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return std::nullopt;

    if (path.startsWith(u'~')) {
        const qsizetype slash = path.indexOf(u'/');
        // For "~ann/x" the slash is at 4 and mid(1, 3) gives "ann"; without a slash, -1 takes all
        // the rest. An empty name is the current user.
        const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
        std::optional<QString> folder;
        if (user.isEmpty()) {
            folder = home;
            if (!folder) {
                const QByteArray env = qgetenv("HOME");
                folder = env.isEmpty() ? passwordHome(nullptr) : std::optional(QFile::decodeName(env));
            }
        } else {
            folder = passwordHome(QFile::encodeName(user).constData());
        }
        if (!folder)
            return std::nullopt;
        path = *folder + (slash < 0 ? QString() : path.mid(slash));
    }
    // Checked after the expansion, so a home folder that is itself relative is refused too.
    if (!path.startsWith(u'/'))
        return std::nullopt;

    // The path with each run of "/" folded to one and none at the end; `ends[i]` is where its
    // first i + 1 parts end, so each prefix is a left part of it.
    QString joined;
    joined.reserve(path.size());
    std::vector<qsizetype> ends;
    std::vector<QStringView> parts;
    // "/a//b/" becomes joined "/a/b" with ends 2 and 4.
    for (qsizetype at = 0; at < path.size();) {
        if (path[at] == u'/') {
            ++at;
            continue;
        }
        const qsizetype slash = path.indexOf(u'/', at);
        const qsizetype end = slash < 0 ? path.size() : slash;
        joined += u'/';
        joined += QStringView(path).sliced(at, end - at);
        ends.push_back(joined.size());
        at = end;
    }
    qsizetype start = 0;
    for (qsizetype end : ends) {
        // The views point into `joined`, which must not change from here on; start + 1 skips the
        // slash before the part.
        parts.push_back(QStringView(joined).sliced(start + 1, end - start - 1));
        start = end;
    }

    // Links are resolved along the longest prefix that exists; the missing tail is kept as written.
    qsizetype existing = qsizetype(parts.size());
    QString base;
    // The full path is tried first, so a path that exists takes a single lookup. A ".." inside the
    // existing prefix is followed by the file system, after any link before it, not folded by
    // text.
    for (; existing > 0; --existing) {
        if (auto real = realPath(existing == qsizetype(parts.size()) ? joined : joined.left(ends[existing - 1]))) {
            base = *real;
            break;
        }
    }
    if (existing == 0)
        base = QStringLiteral("/");

    // Along the tail, "." and ".." fold by text; a part that exists again (after "..") is resolved.
    // Below a missing part nothing exists, so the file system is asked again only after a "..".
    QString current = base;
    bool mayExist = false;
    for (qsizetype i = existing; i < qsizetype(parts.size()); ++i) {
        const QStringView part = parts[i];
        if (part == u".")
            continue;
        if (part == u"..") {
            // "/a/b" is cut at 2 to "/a". "/a" has its last slash at 0, so the minimum of 1 leaves
            // "/", and ".." at the root stays there.
            current.truncate(std::max<qsizetype>(current.lastIndexOf(u'/'), 1));
            mayExist = true;
            continue;
        }
        // Only the root ends with a slash, so this avoids writing "//".
        if (!current.endsWith(u'/'))
            current += u'/';
        current += part;
        // With /tmp/gone missing, "/tmp/gone/../x" starts from base "/tmp" (links aside), adds
        // "gone", and ".." returns to "/tmp". Then "/tmp/x" is looked up, so if x is a link its
        // target replaces the text.
        if (mayExist) {
            if (auto real = realPath(current))
                current = *real;
            else
                mayExist = false;
        }
    }
    return current;
}

bool contains(const QString& root, const QString& folder)
{
    if (root == u"/")
        return true;
    // The character after the root must be a slash: "/a/b" holds "/a/b/c" but not "/a/bc". Equal
    // sizes are tested first, which keeps the index inside the text. The root "/" needs its own
    // case above, as its slash is already part of the prefix.
    return folder.size() >= root.size() && folder.startsWith(root)
           && (folder.size() == root.size() || folder[root.size()] == u'/');
}

} // namespace WorkFolderPath

} // namespace pelorin
