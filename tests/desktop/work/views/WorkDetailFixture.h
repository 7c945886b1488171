/*
 * Builds a small, fixed Work place for detail pane tests, without a coordinator or store behind
 * it. The parts are tied together by shared values: Alpha is the host throughout, "atlas" names
 * the project, and the session and terminal both sit in /srv/atlas. Each call makes fresh values,
 * so a test can alter what it gets without touching another's. model() puts the parts together,
 * and shared() wraps the result in the constant pointer that the view takes.
 */
#pragma once

#include "client/core/async/VirtualClock.h"
#include "client/models/UnifiedSession.h"
#include "desktop/work/WorkPlaceModel.h"
#include "tests/desktop/MakeHost.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>

namespace pelorin::test {

// A Work place model drawn by hand: one project with tasks on Alpha, one session that runs its
// "t-run" task, and one terminal of this computer.
struct WorkDetailSample {
    Host alpha = makeHost("aaaaaaaa-0000-4000-8000-000000000001", "Alpha", "https://alpha.example:8443");
    Host beta = makeHost("bbbbbbbb-0000-4000-8000-000000000002", "Beta", "https://beta.example");
    // A fixed UTC time, so that ages and dates read the same on every machine and in every zone.
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
    QUuid terminalID = QUuid(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));

    // The key joins computer and project, and model() files the project, its tasks and its group
    // under it; a selection has to use the same key to find them.
    QString projectKey() const { return WorkPlaceModel::projectKey(alpha.id, QStringLiteral("atlas")); }

    DeskPortfolioProject project() const
    {
        DeskPortfolioProject made;
        made.host = alpha;
        made.projectId = QStringLiteral("atlas");
        made.name = QStringLiteral("Atlas");
        made.weight = 3;
        made.freshness = DeskPortfolioFreshness::stale();
        return made;
    }

    static DeskPortfolioTask task(const char* id, const char* title, DeskTaskMotion motion)
    {
        DeskPortfolioTask made;
        made.taskId = QString::fromLatin1(id);
        made.title = QString::fromLatin1(title);
        made.motion = motion;
        made.laneTitle = QStringLiteral("Build");
        made.nextAction = QStringLiteral("Write the parser");
        made.activity = QStringLiteral("Edited two files");
        return made;
    }

    // The alias is also the id of the one inventory row. Calling this again with the same alias
    // describes the same session, which is how tests get the id of the one that model() holds.
    UnifiedSession session(const char* alias = "inv:one") const
    {
        UnifiedSession made;
        made.host = alpha;
        made.aliases = {QString::fromLatin1(alias)};
        InventorySession row;
        row.id = QString::fromLatin1(alias);
        row.kind = InventoryKind::zorevuCLI;
        row.title = QStringLiteral("Parser work");
        row.engine.label = QStringLiteral("Zorevu");
        row.engine.model = QStringLiteral("zr-large");
        row.account = QStringLiteral("team");
        row.project = InventoryProject{QStringLiteral("atlas"), QStringLiteral("/srv/atlas")};
        row.status = InventoryStatus::working;
        row.state = InventoryState::working;
        // Five minutes before the sample's now, 09:55, in whole seconds rather than milliseconds.
        row.lastActivityTs = now.toSecsSinceEpoch() - 300;
        made.inventory.push_back(row);
        return made;
    }

    TerminalSessionRecord terminal() const
    {
        TerminalSessionRecord made;
        made.id = terminalID;
        made.name = QStringLiteral("pelorin-1");
        made.title = QStringLiteral("atlas shell");
        made.workingDirectory = QStringLiteral("/srv/atlas");
        made.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5), QTimeZone::utc());
        made.intent = TerminalSessionIntent::intended;
        // The receipt is optional, so an empty one has to be put in before its time can be set;
        // here the terminal was confirmed a minute after it was made.
        made.receipt = TerminalSessionReceipt{};
        made.receipt->confirmedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 6), QTimeZone::utc());
        return made;
    }

    // Not part of model(); a test adds the questions it wants. They are filed under the same
    // computer and project as the rest.
    DeskQuestion question(const char* id, const char* title, const char* summary = "", bool stale = false) const
    {
        DeskQuestion made;
        made.host = alpha;
        made.item.id = QString::fromLatin1(id);
        made.item.revision = QStringLiteral("r1");
        made.item.title = QString::fromLatin1(title);
        made.item.summary = QString::fromLatin1(summary);
        made.item.project = QStringLiteral("atlas");
        made.stale = stale;
        return made;
    }

    // The model: the project's tasks in list order, the running task's row served by the session.
    WorkPlaceModel model() const
    {
        // The computer the desk runs on and its local projects are left unset, so a test that
        // depends on them fills them in.
        WorkPlaceModel made;
        made.now = now;
        const QString key = projectKey();
        made.projects.emplace(key, project());
        auto running = task("t-run", "Parse the ledger", DeskTaskMotion::running);
        running.reportedPercent = 49.5;
        running.worker = QStringLiteral("zr-1");
        auto verified = task("t-ver", "Ship the reader", DeskTaskMotion::verified);
        verified.verifiedLabel = QStringLiteral("Tests passed");
        // All three tasks are kept here, but the group below has rows for just the first two;
        // "t-ver" is found through this table alone.
        made.tasks[key] = {running, task("t-queue", "Index the notes", DeskTaskMotion::queued), verified};
        const UnifiedSession served = session();
        made.sessions.emplace(served.id(), served);
        made.terminals.emplace(terminalID, terminal());

        WorkList::Group group;
        group.id = key;
        WorkList::Row taskRow{.id = WorkItemID::task(key, QStringLiteral("t-run"))};
        taskRow.kind = WorkList::RowKind::task;
        // This link is what makes the session serve "t-run". It must be the id the session is
        // filed under above; the "t-queue" row has none, so no session serves it.
        taskRow.sessionID = served.id();
        group.rows = {taskRow, WorkList::Row{.id = WorkItemID::task(key, QStringLiteral("t-queue"))}};
        group.rows.back().kind = WorkList::RowKind::task;
        made.groups.push_back(group);
        return made;
    }
};

// Takes the model by value and moves it in, so a caller can pass a copy and go on changing its
// own.
inline std::shared_ptr<const WorkPlaceModel> shared(WorkPlaceModel model)
{
    return std::make_shared<const WorkPlaceModel>(std::move(model));
}

} // namespace pelorin::test
