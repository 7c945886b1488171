#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <array>
#include <compare>
#include <optional>
#include <variant>

namespace pelorin {

// One listed thing of the Work place: a project (its header), a session, a task or a terminal.
// Its key is the kind word, "|" and the payload; it names the item in row identifiers and in the
// window's saved selection.
class WorkItemID {
public:
    struct Project {
        QString key;
        bool operator==(const Project&) const = default;
        std::strong_ordering operator<=>(const Project& other) const;
    };
    struct Session {
        QString id;
        bool operator==(const Session&) const = default;
        std::strong_ordering operator<=>(const Session& other) const;
    };
    struct Task {
        QString project;
        QString task;
        bool operator==(const Task&) const = default;
        std::strong_ordering operator<=>(const Task& other) const;
    };
    struct Terminal {
        QUuid id;
        bool operator==(const Terminal&) const = default;
        std::strong_ordering operator<=>(const Terminal& other) const;
    };
    using Kind = std::variant<Project, Session, Task, Terminal>;

    static WorkItemID project(QString key) { return WorkItemID(Project{std::move(key)}); }
    static WorkItemID session(QString id) { return WorkItemID(Session{std::move(id)}); }
    static WorkItemID task(QString project, QString task) { return WorkItemID(Task{std::move(project), std::move(task)}); }
    static WorkItemID terminal(QUuid id) { return WorkItemID(Terminal{id}); }

    // The item a key names; nothing for a text that is not a key.
    static std::optional<WorkItemID> fromKey(QStringView key);

    const Kind& kind() const { return kind_; }
    template<class T> const T* as() const { return std::get_if<T>(&kind_); }
    // Its key, after `prefix` where one is given, written in one allocation.
    QString key(QStringView prefix = {}) const;

    bool operator==(const WorkItemID&) const = default;
    std::strong_ordering operator<=>(const WorkItemID& other) const;

private:
    explicit WorkItemID(Kind kind) : kind_(std::move(kind)) {}
    Kind kind_;
};

// Hashed by its parts, without writing out its key.
size_t qHash(const WorkItemID& id, size_t seed = 0);

// The list's filters, in chip order.
enum class WorkFilter { all, needsMe, running, stalled, idle };
inline constexpr std::array<WorkFilter, 5> allWorkFilters{WorkFilter::all, WorkFilter::needsMe, WorkFilter::running,
                                                          WorkFilter::stalled, WorkFilter::idle};
QLatin1StringView rawValue(WorkFilter filter);
// Exactly one of the five raw values, in their letter case.
std::optional<WorkFilter> workFilter(QStringView raw);

// The detail pane's tabs, in bar order.
enum class WorkDetailTab { progress, history, terminal, questions };
inline constexpr std::array<WorkDetailTab, 4> allWorkDetailTabs{WorkDetailTab::progress, WorkDetailTab::history,
                                                                WorkDetailTab::terminal, WorkDetailTab::questions};
QLatin1StringView rawValue(WorkDetailTab tab);
std::optional<WorkDetailTab> workDetailTab(QStringView raw);

// The selected item, if any, and the tab shown for it. It may name an item no longer listed.
struct WorkSelection {
    std::optional<WorkItemID> item;
    WorkDetailTab tab = WorkDetailTab::progress;
    bool operator==(const WorkSelection&) const = default;
};

// What a row is doing. Rows of one kind stand by rank: needsYou, stalled, running, upNext, idle,
// ended (not declaration order).
enum class WorkActivity { needsYou, running, stalled, upNext, idle, ended };
int listRank(WorkActivity activity);

// The one canonical form under which project folders and terminal folders are compared.
namespace WorkFolderPath {

// Trimmed, a leading "~" or "~user" expanded, absolute only, links resolved along the part of the
// path that exists (the missing tail kept as written), "." and ".." and repeated "/" folded,
// trailing "/" dropped except for the root. Nothing for an empty or relative path. `home` stands
// in for the user's home folder (tests); absent: $HOME, else the password database.
std::optional<QString> resolve(QStringView raw, const std::optional<QString>& home = std::nullopt);

// `folder` is `root` or lies below it; both already resolved. The root "/" holds every folder.
bool contains(const QString& root, const QString& folder);

} // namespace WorkFolderPath

} // namespace pelorin

// Signals of several views carry an item or none.
Q_DECLARE_METATYPE(std::optional<pelorin::WorkItemID>)
