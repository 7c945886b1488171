#pragma once

#include "client/models/UnifiedSession.h"
#include "desktop/coordinator/DeskQuestionFeed.h"
#include "desktop/coordinator/DeskQuestionWorkspace.h"
#include "desktop/portfolio/DeskPortfolioRows.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"
#include "desktop/work/WorkItem.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

struct WorkPlaceModel;

// The item the detail pane shows, found in a model by its list id, and the texts the pane draws
// for it. Each rule is a pure function of the item and the model.
class WorkDetailItem {
public:
    struct Project {
        DeskPortfolioProject project;
    };
    struct Session {
        UnifiedSession session;
    };
    struct Task {
        DeskPortfolioProject project;
        DeskPortfolioTask task;
    };
    struct Terminal {
        TerminalSessionRecord record;
    };
    using Kind = std::variant<Project, Session, Task, Terminal>;

    explicit WorkDetailItem(Kind kind) : kind_(std::move(kind)) {}

    // The item an id names in the model; nothing once the model no longer holds it. A task is the
    // first of its project's list with that id.
    static std::optional<WorkDetailItem> resolve(const WorkItemID& id, const WorkPlaceModel& model);

    const Kind& kind() const { return kind_; }
    template<class T> const T* as() const { return std::get_if<T>(&kind_); }
    // The project of a project or a task; null otherwise.
    const DeskPortfolioProject* project() const;

    // The small line above the title, in its written case (the pane shows it in upper case).
    QString eyebrow() const;
    QString title() const;
    // The line below the title; nothing when there is none.
    std::optional<QString> subtitle(const WorkPlaceModel& model) const;

    // The waiting questions of the item, in the model's order (none for a terminal).
    std::vector<DeskQuestion> questions(const WorkPlaceModel& model) const;
    // Where the questions tab sends the owner for more: a project's questions, for a project or task.
    std::optional<ProjectQuestionsDestination> questionsDestination() const;
    QString questionsEmptyMessage() const;

    // The terminals tab's note for a project without a folder on this computer; nothing when this
    // computer has its folder (the tab then lists the folder's terminals).
    static std::optional<QString> projectTerminalNote(const DeskPortfolioProject& project, const WorkPlaceModel& model);
    // The terminals tab's note for a task, with or without a session that runs it.
    static QString taskTerminalNote(bool hasSession);
    // The terminals tab's note for a session that has no managed route and no folder here.
    static QString sessionTerminalNote(const UnifiedSession& session);
    // The working folder of a session of this computer, whose terminals the tab lists.
    static std::optional<QString> sessionLocalFolder(const UnifiedSession& session, const WorkPlaceModel& model);

    // "running", "stalled" and "up next" counts of the project's tasks, then this computer's
    // task counts of its folder, joined with " · "; nothing when there is neither.
    static std::optional<QString> projectCounts(const DeskPortfolioProject& project, const WorkPlaceModel& model);
    // The session serving a task's lane as the list found it; null when none. Points into the model.
    static const UnifiedSession* taskSession(const DeskPortfolioProject& project, const DeskPortfolioTask& task,
                                             const WorkPlaceModel& model);

private:
    Kind kind_;
};

// The detail pane's tab bar.
namespace WorkDetailTabBar {

// "Progress", "History", "Sessions", "Questions".
QString title(WorkDetailTab tab);
// The waiting questions for the questions tab; 0 for the other tabs.
qsizetype count(WorkDetailTab tab, const WorkDetailItem& item, const WorkPlaceModel& model);
// The title, with " <count>" when the count is at least 1.
QString text(WorkDetailTab tab, qsizetype count);
// The title, with ", <count> waiting" when the count is at least 1.
QString accessibleLabel(WorkDetailTab tab, qsizetype count);

} // namespace WorkDetailTabBar

} // namespace pelorin
