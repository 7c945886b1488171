/*
 * Pins one clock and two computers, and builds the smallest records the Work tests need around
 * them. The builders take a host where the record belongs to one, and derive titles and names from
 * the id, slug or folder given, so that tests can predict the texts. Times are set back from the
 * shared now, and host ids are written in upper case wherever they are stored as text, which lets
 * records from different builders match. Fields not set here keep their defaults, and tests adjust
 * the returned copies.
 */
#pragma once

// Small records for the Work place's model tests: two computers with a board each, sessions,
// questions and terminal records.

#include "client/models/UuidText.h"
#include "desktop/portfolio/DeskPortfolioSnapshot.h"
#include "desktop/work/WorkPlaceModel.h"
#include "tests/desktop/MakeHost.h"

#include <QDateTime>

namespace pelorin::test::work {

using namespace Qt::StringLiterals;

// A fixed moment, 1,800,000,000 s after the epoch, so that ages come out the same whenever the
// tests run.
inline const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
inline const Host here = makeHost("11111111-0000-4000-8000-000000000001", "Studio", "https://studio.example:8443");
inline const Host there = makeHost("22222222-0000-4000-8000-000000000002", "Lab", "https://lab.example:8443");

inline WorkCard card(QString id, QString status, std::optional<QString> worker = {}, std::optional<QString> model = {})
{
    WorkCard c;
    c.taskId = id;
    c.title = u"Task "_s + id;
    c.taskStatus = std::move(status);
    c.worker = std::move(worker);
    c.model = std::move(model);
    return c;
}

inline WorkProject project(QString id, std::vector<WorkCard> inFlight, std::vector<WorkCard> done = {})
{
    WorkProject p;
    // Copied, not moved, because the name on the next line still needs the id.
    p.id = id;
    p.name = u"Project "_s + id;
    p.lanes.inFlight = std::move(inFlight);
    p.lanes.doneToday = std::move(done);
    return p;
}

// A board read 10 s ago, generated 5 s before that, with the computer's ledger decisions read at
// the same time and no ledger summary: a fresh reading.
inline void putBoard(DeskPortfolioSnapshot& snapshot, const Host& host, std::vector<WorkProject> projects)
{
    WorkBoard board;
    // Board times are in milliseconds: 1,799,999,985,000, which is 5 s before the reading time
    // given below. Agent rows in session() use seconds instead.
    board.generatedAt = double(now.toMSecsSinceEpoch()) - 15'000;
    board.projects = std::move(projects);
    // A second call for the same host replaces its board and decisions rather than adding to them.
    snapshot.work.insert_or_assign(
        host.id, DeskHostWork{host, DeskPortfolioSnapshot::sharedBoard(std::move(board)), now.addSecs(-10)});
    snapshot.decisions.insert_or_assign(host.id, DeskHostDecisions{host, {}, now.addSecs(-10)});
    // Records that this host has no summary, instead of leaving the matter unsaid.
    snapshot.summaryAbsent.insert(host.id);
}

inline DeskQuestion question(const Host& host, QString id, std::optional<QString> projectId,
                             std::optional<RuntimeIdentity> session = {})
{
    DeskQuestion q;
    q.host = host;
    q.item.id = std::move(id);
    // The same upper-case text that identity() writes, so a question and the session it names
    // agree on their computer.
    q.item.hostId = upperUuidText(host.id);
    q.item.project = std::move(projectId);
    q.item.session = std::move(session);
    return q;
}

inline RuntimeIdentity identity(const Host& host, QString nativeId)
{
    // Two calls with the same host and nativeId give equal identities, which is how a question is
    // matched to a session.
    return {upperUuidText(host.id), u"zorevu"_s, std::move(nativeId), u"1"_s};
}

// A session known from one agent row of the given kind.
inline UnifiedSession session(const Host& host, QString id, std::optional<QString> projectSlug = {},
                              AgentKind kind = AgentKind::lane)
{
    UnifiedSession s;
    s.host = host;
    AgentRow agent;
    agent.id = id;
    agent.kind = kind;
    agent.task = u"Work on "_s + id;
    agent.project.slug = std::move(projectSlug);
    agent.state = AgentState::running;
    // Thirty seconds before now, in seconds: 1,799,999,970.
    agent.lastActivityAt = double(now.toMSecsSinceEpoch()) / 1000 - 30;
    s.agents.push_back(std::move(agent));
    s.aliases.insert(u"alias:"_s + id);
    s.lastUpdated = now;
    return s;
}

inline TerminalSessionRecord terminal(const char* id, QString folder, TerminalSessionIntent intent,
                                      std::optional<QDateTime> endedAt = {})
{
    TerminalSessionRecord r;
    // Text that is no UUID gives the null UUID, so two misspelt ids would end up under one key.
    r.id = QUuid::fromString(QLatin1StringView(id));
    // Built before the next line moves the folder away.
    r.title = u"Shell in "_s + folder;
    r.workingDirectory = std::move(folder);
    r.intent = intent;
    r.endedAt = std::move(endedAt);
    return r;
}

inline Project localFolder(QString slug, QString path)
{
    // Neither git data nor task counts are filled in; tests add them where the line under test
    // shows them.
    Project p;
    p.slug = slug;
    p.name = slug;
    p.path = std::move(path);
    return p;
}

} // namespace pelorin::test::work
