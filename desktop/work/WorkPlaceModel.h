#pragma once

#include "client/models/Host.h"
#include "client/models/Project.h"
#include "client/models/UnifiedSession.h"
#include "client/store/HostInventoryConnection.h"
#include "desktop/coordinator/DeskQuestionFeed.h"
#include "desktop/portfolio/DeskPortfolioComposer.h"
#include "desktop/portfolio/DeskPortfolioRows.h"
#include "desktop/portfolio/DeskPortfolioSnapshot.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"
#include "desktop/work/WorkList.h"
#include "desktop/work/WorkSessionEntries.h"
#include "desktop/work/WorkSessions.h"
#include "desktop/work/WorkTaskInputs.h"
#include "desktop/coordinator/DeskWorkModelSite.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class DeskPortfolioStore;
class TerminalWorkspaceStore;

// The one value the Work place is drawn from, built afresh for every drawing: the list's groups and
// the records behind every row, keyed for the detail pane (the sessions read in the inventory's list). A project is named across the desk by
// its project key, the computer id as upper-case UUID text, "/", the ledger's project id.
struct WorkPlaceModel {
    // What a drawing reads of the desk's stores, gathered once.
    struct Inputs {
        std::optional<QUuid> localHostID;
        // The saved computers without the sample computer.
        std::vector<Host> pairedHosts;
        // The inventory's shared list, read in place; without it the sessions given here, taken.
        std::shared_ptr<const std::vector<UnifiedSession>> sharedSessions;
        std::vector<UnifiedSession> unifiedSessions;
        // The inbox's confirmed waiting questions, in its order.
        std::vector<DeskQuestion> confirmedQuestions;
        // The portfolio's reading (shared, not copied) with the inventory's connection facts.
        const DeskPortfolioSnapshot* portfolio = nullptr;
        std::map<QUuid, HostInventoryConnection> connections;
        std::map<QUuid, QDateTime> inventoryUpdated;
        // The workspace journal's sessions, in journal order.
        std::vector<TerminalSessionRecord> terminalSessions;
        // This computer's project folders by slug, as the Work place read them.
        std::map<QString, Project> localProjects;
        QDateTime now;
        // Task rows kept from the last drawing, and their list inputs, if the caller keeps them; the
        // model is the same.
        DeskPortfolioTaskMemo* taskMemo = nullptr;
        WorkTaskInputs* taskInputs = nullptr;
        // Session entries kept from the last drawing, if the caller keeps them, and the number of
        // each computer's sessions they are kept by; the model is the same.
        WorkSessionEntries* sessionEntries = nullptr;
        std::map<QUuid, quint64> sessionRevisions;
    };

    std::vector<WorkList::Group> groups;
    std::map<QString, DeskPortfolioProject> projects;
    // Shared with the task rows kept, where the caller keeps them.
    std::map<QString, QList<DeskPortfolioTask>> tasks;
    std::map<QString, std::vector<DeskOwnerItem>> owners;
    WorkSessions sessions;
    std::map<QUuid, TerminalSessionRecord> terminals;
    std::map<QString, Project> localProjects;
    std::optional<QUuid> localHostID;
    std::vector<DeskQuestion> questions;
    QDateTime now;

    // Takes the inputs by value: the records they hold move into the model's tables.
    static WorkPlaceModel make(Inputs inputs);
    // Composes the task rows of the portfolio's projects and their list inputs into the memos the
    // inputs name, as `make` would, and makes no model: a caller whose boards are still coming in
    // has the rows of those in at hand when it makes one. Reads only the portfolio, its connection
    // facts and the instant; nothing without both memos.
    static void composeAhead(const Inputs& inputs);
    // What a model reads of the coordinator, the Work place's portfolio store (none: no projects,
    // tasks, questions or terminals) and the terminal store (none: no terminals); no memos.
    static Inputs inputs(const DeskWorkModelSite& coordinator, std::optional<QUuid> localHostID,
                         const DeskPortfolioStore* portfolio, const TerminalWorkspaceStore* terminal,
                         const std::map<QString, Project>& localProjects, const QDateTime& now);
    // Gathers the inputs from the coordinator, the Work place's portfolio store and the terminal
    // store (none: no terminals), then makes the model. The coordinator answers this computer's id
    // only asynchronously, so the caller passes the one it holds (the shell caches it).
    static WorkPlaceModel make(const DeskWorkModelSite& coordinator, std::optional<QUuid> localHostID,
                               const DeskPortfolioStore& portfolio, const TerminalWorkspaceStore* terminal,
                               const std::map<QString, Project>& localProjects, const QDateTime& now,
                               DeskPortfolioTaskMemo* taskMemo = nullptr,
                               WorkSessionEntries* sessionEntries = nullptr);
    // The number each paired computer's sessions go by in the inventory, where it gives one.
    static std::map<QUuid, quint64> sessionRevisions(const DeskWorkModelSite& coordinator,
                                                     const std::vector<Host>& pairedHosts);

    // This computer's folder of a portfolio project: only for a project of this computer.
    const Project* localProject(const DeskPortfolioProject& project) const;
    // The questions of the session's computer that name one of its runtime records' identities.
    std::vector<DeskQuestion> questionsFor(const UnifiedSession& session) const;
    // The questions of one project of one computer.
    std::vector<DeskQuestion> questionsFor(const QUuid& hostID, const QString& projectId) const;

    // The journal's sessions that have not ended and have not failed, in journal order.
    static std::vector<TerminalSessionRecord> liveTerminals(const std::vector<TerminalSessionRecord>& sessions);
    static std::vector<TerminalSessionRecord> liveTerminals(const TerminalWorkspaceStore& terminal);

    // The computer id as upper-case UUID text, "/", the project id.
    static QString projectKey(const QUuid& hostID, const QString& projectId);
};

} // namespace pelorin
