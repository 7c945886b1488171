#pragma once

#include "client/models/DeskPortfolioRecords.h"
#include "design/PelorinColors.h"
#include "desktop/portfolio/DeskPortfolioRows.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pelorin {

class DeskPortfolioStore;
struct DeskPortfolioSnapshot;

// One labelled field of an open task row.
struct DeskPortfolioField {
    QString label;
    QString value;

    bool operator==(const DeskPortfolioField&) const = default;
};

// The editor of one owner-control slot: the slot's control key, the control's title, the value the
// computer reported, the values offered and whether the store is busy with it.
struct DeskPortfolioEditorModel {
    QString id;
    QString title;
    QString current;
    QStringList choices;
    bool busy = false;

    bool operator==(const DeskPortfolioEditorModel&) const = default;
};

// What the store holds for one owner-control slot, read once per redraw.
struct DeskPortfolioSlotFacts {
    QString key;
    // The slot of a task (urgency) or of the project (priority).
    bool task = false;
    // The project's board reading is fresh.
    bool boardFresh = false;
    // The store's valid read for the key, if any.
    std::optional<DeskPortfolioControlRead> read;
    std::optional<QString> issue;
    bool commandBusy = false;
    bool recoveryNeeded = false;
    bool validating = false;
};

// What one slot shows: an editor (with the identity that rebuilds it when it changes), the
// store's issue text for the key, or nothing.
struct DeskPortfolioSlotState {
    std::optional<DeskPortfolioEditorModel> editor;
    std::optional<DeskPortfolioEditorIdentity> identity;
    std::optional<QString> issue;

    bool operator==(const DeskPortfolioSlotState&) const = default;
};

// What the project detail shows, as plain functions of its inputs.
class DeskPortfolioDetailState {
public:
    DeskPortfolioDetailState() = delete;

    static constexpr int periodSeconds = 45;

    static QString motionWord(DeskTaskMotion motion);
    static PelorinColorRole motionColor(DeskTaskMotion motion);
    // n "% complete", n the percentage clamped to 0…100 and rounded half away from zero.
    static QString progressText(double percent);
    // The labelled fields of an open task row, in order, leaving out the absent and empty ones.
    static std::vector<DeskPortfolioField> fields(const DeskPortfolioTask& task);
    static std::vector<DeskPortfolioTask> verifiedTasks(const std::vector<DeskPortfolioTask>& tasks);
    // "Priority n" for a known weight that is not the default; none otherwise.
    static std::optional<QString> priorityLine(const DeskPortfolioProject& project);
    static QString offTooltip();
    static QString emptyLine();
    static QString insecurePullRequestLine();
    // The task row as read aloud: title, motion word and the computer's saved name.
    static QString taskAccessibleName(const DeskPortfolioTask& task, const Host& host);
    // "portfolio.detail.<HOST ID>/<project>" and "portfolio.task.<HOST ID>/<project>/<task>".
    static QString identifier(const DeskPortfolioProject& project);
    static QString taskIdentifier(const DeskPortfolioProject& project, const QString& taskId);
    // The keys that read the project's control and memory again (and an open task's control):
    // the computer, the project (the task), the store's last work-board reading of the computer
    // and the 45-second period of `now`.
    static QString reloadKey(const DeskPortfolioProject& project, const DeskPortfolioSnapshot& snapshot,
                             const QDateTime& now);
    static QString taskReloadKey(const DeskPortfolioProject& project, const QString& taskId,
                                 const DeskPortfolioSnapshot& snapshot, const QDateTime& now);

    // A slot's facts as the store holds them now.
    static DeskPortfolioSlotFacts slotFacts(const DeskPortfolioStore& store, const DeskPortfolioProject& project,
                                            const std::optional<QString>& taskId);
    static DeskPortfolioSlotState slot(const DeskPortfolioSlotFacts& facts);
};

} // namespace pelorin
