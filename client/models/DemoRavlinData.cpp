/*
 * Makes the sample data for the demo host. Functions that take a time build new values on each
 * call and count back from that time in milliseconds, so an age such as 20 seconds holds whenever
 * they are called; those without a parameter build one static value on first use and return a
 * reference to it. attentionDetail() looks up its row in attentionRows(), and capacityReport()
 * takes its limits from driverStatus(). The mobile-app project, the email sign-in task and the
 * demo worker recur in several functions as separate literals, so renaming one means renaming the
 * others.
 */
#include "client/models/DemoRavlinData.h"

#include "client/models/Host.h"

#include <algorithm>

namespace pelorin::DemoRavlinData {

namespace {

double millis(const QDateTime& now)
{
    return double(now.toMSecsSinceEpoch());
}

// sampleRow() stamps this on the rows and attentionDetail() demands it back, so both have to use
// the same constant or no detail would be found.
const QString sampleRevision = QStringLiteral("sample-1");

// Status and state are separate arguments and nothing here keeps them in agreement; the caller
// passes a matching pair. The engine is the same for all sample sessions.
InventorySession sampleSession(QString id, QString nativeId, InventoryKind kind, QString title, QString slug,
                               InventoryStatus status, double startedTs, double lastActivityTs,
                               std::optional<QString> tty, QString account, InventoryState state)
{
    InventorySession session;
    session.id = std::move(id);
    session.nativeId = std::move(nativeId);
    session.kind = kind;
    session.engine = InventoryEngine{EngineId::zorevu, QStringLiteral("Zorevu"), std::nullopt};
    session.title = std::move(title);
    // The slug is read twice, so it is not moved like the other strings. "mobile-app" gives the
    // path "/home/demo/Projects/mobile-app", the one agents() spells out in full.
    session.project = InventoryProject{slug, QStringLiteral("/home/demo/Projects/") + slug};
    session.status = status;
    session.startedTs = startedTs;
    session.lastActivityTs = lastActivityTs;
    session.tty = std::move(tty);
    session.account = std::move(account);
    session.state = state;
    return session;
}

// The id doubles as the request id, so it is taken by reference and copied twice. Rows differ in
// id, kind, texts and creation time; the rest is common to them.
AttentionRow sampleRow(const QString& id, QString kind, QString title, QString summary, double createdAt, double now)
{
    AttentionRow row;
    row.id = id;
    row.revision = sampleRevision;
    // Gateways write host ids of attention rows in lower case.
    row.hostId = Host::demo().id.toString(QUuid::WithoutBraces);
    row.source = QStringLiteral("managed");
    row.requestId = id;
    row.kind = std::move(kind);
    row.status = QStringLiteral("waiting");
    row.title = std::move(title);
    row.summary = std::move(summary);
    row.project = QStringLiteral("mobile-app");
    row.createdAt = createdAt;
    row.updatedAt = now;
    // 86,400,000 ms is 24 hours. Counting from the passed time gives a row a full day left on each
    // call, so the samples do not run out while the demo stays open.
    row.expiresAt = now + 86'400'000;
    row.replyKind = QStringLiteral("managed");
    row.detailAvailable = true;
    row.provenance = AttentionProvenance{QStringLiteral("live-session"), now, QStringLiteral("owned-provider-request")};
    return row;
}

// Leaves free text and the recommendation at the type's defaults, unlike signInQuestion(), and
// gives its choices no explanation. Both choices use one word for their first two texts.
AttentionQuestion approvalQuestion()
{
    AttentionQuestion question;
    question.id = QStringLiteral("decision");
    question.rawKey = QStringLiteral("decision");
    question.prompt = QStringLiteral("Allow Zorevu to run a command?");
    question.choices = {
        AttentionChoice{QStringLiteral("allow"), QStringLiteral("allow"), QStringLiteral("Allow once"), std::nullopt},
        AttentionChoice{QStringLiteral("deny"), QStringLiteral("deny"), QStringLiteral("Deny"), std::nullopt},
    };
    return question;
}

AttentionQuestion signInQuestion()
{
    AttentionQuestion question;
    question.id = QStringLiteral("sign-in");
    // The key repeats the whole prompt here, whereas approvalQuestion() uses its short id as the
    // key. A change to the prompt's wording has to be made in both lines.
    question.rawKey = QStringLiteral("Which sign-in method should we add?");
    question.prompt = QStringLiteral("Which sign-in method should we add?");
    question.header = QStringLiteral("Sign-in");
    question.allowFreeText = true;
    // The first three texts of a choice can all differ: the first one has "email", then "Email
    // link (Recommended)", then "Email link" without the suffix.
    question.choices = {
        AttentionChoice{QStringLiteral("email"), QStringLiteral("Email link (Recommended)"), QStringLiteral("Email link"),
                        QStringLiteral("People sign in using a link sent to their email. No password to remember.")},
        AttentionChoice{QStringLiteral("password"), QStringLiteral("Password"), QStringLiteral("Password"),
                        QStringLiteral("People create a password and can reset it by email.")},
    };
    // "email" has to stay equal to the first text of one of the choices above, since the
    // recommendation points to its choice by that id.
    question.recommendation = DecisionRecommendation{
        QStringLiteral("email"),
        QStringLiteral("An email link keeps first-time sign-in simple and avoids forgotten passwords."),
        QStringLiteral("agent")};
    return question;
}

// The braces fill the summary by position, so the order of the values matters. "active" is fixed
// and independent of the enabled flag: customer-portal is passed false and is still "active".
BrackwellProjectSummary ledgerProject(QString id, QString name, bool enabled, qint64 weight,
                                      std::vector<BrackwellOwnerNote> notes, std::map<QString, qint64> counts,
                                      std::vector<BrackwellTaskStub> ready)
{
    return BrackwellProjectSummary{std::move(id), std::move(name),   QStringLiteral("active"), enabled,
                                   weight,        std::move(notes), std::move(counts),        std::move(ready)};
}

BrackwellDecision ledgerDecision(qint64 index, QString q, QString blocks, QString asked, double askedAt,
                                 qint64 priority, QString approveDetail, QString declineDetail)
{
    BrackwellDecision decision;
    // The id joins the project and the index, so index 0 gives "demo-project:0". Two decisions
    // with the same index would share an id.
    decision.id = QStringLiteral("demo-project:") + QString::number(index);
    decision.kind = QStringLiteral("question");
    decision.project = QStringLiteral("demo-project");
    decision.index = index;
    decision.q = std::move(q);
    decision.blocks = std::move(blocks);
    decision.asked = std::move(asked);
    decision.askedAt = askedAt;
    decision.priority = priority;
    // The labels and the flags are fixed, true for approving and false for declining; only the
    // detail texts come from the caller.
    decision.options = {
        BrackwellDecisionOption{QStringLiteral("Approve recommendation"), std::move(approveDetail), true},
        BrackwellDecisionOption{QStringLiteral("Decline"), std::move(declineDetail), false},
    };
    return decision;
}

} // namespace

// The first session started 90 minutes ago (5,400,000 ms) and was active 20 seconds ago; the
// second started an hour ago and was active 8 minutes ago. Only the terminal session has a tty,
// and its two ids differ in their prefix, while the managed one uses a single id for both.
std::vector<InventorySession> inventorySessions(const QDateTime& now)
{
    const double t = millis(now);
    return {
        sampleSession(QStringLiteral("terminal:ttys001"), QStringLiteral("tower:ttys001"), InventoryKind::terminal,
                      QStringLiteral("Mobile release"), QStringLiteral("mobile-app"), InventoryStatus::working,
                      t - 5'400'000, t - 20'000, QStringLiteral("ttys001"), QStringLiteral("build"),
                      InventoryState::working),
        sampleSession(QStringLiteral("managed:sample-review"), QStringLiteral("managed:sample-review"),
                      InventoryKind::managed, QStringLiteral("Review accessibility pass"),
                      QStringLiteral("marketing-site"), InventoryStatus::idle, t - 3'600'000, t - 480'000,
                      std::nullopt, QStringLiteral("review"), InventoryState::idle),
    };
}

std::vector<AgentRow> agents(const QDateTime& now)
{
    const double t = millis(now);
    AgentRow row;
    row.id = QStringLiteral("worker:demo-worker");
    row.kind = AgentKind::lane;
    row.worker = QStringLiteral("zorevu");
    row.model = QStringLiteral("sonnet");
    row.billing = AgentBilling::flat;
    row.project = AgentProject{QStringLiteral("mobile-app"), QStringLiteral("/home/demo/Projects/mobile-app")};
    row.task = QStringLiteral("Add email sign-in");
    row.state = AgentState::running;
    // 4,188,000 ms is the same span as the 4188 seconds in elapsedSec, 1 h 9 min 48 s. The two are
    // written separately and have to be changed together.
    row.startedAt = t - 4'188'000;
    // 42 seconds ago, matching heartbeatAgeSec on the card of the same worker in workBoard().
    row.lastActivityAt = t - 42'000;
    row.elapsedSec = 4188;
    row.tmux = QStringLiteral("sample-worker");
    row.logRef = AgentLogRef{AgentLogRefKind::file, QStringLiteral("/demo/worker.log")};
    return {row};
}

// The rows are 3 and 12 minutes old. attentionDetail() finds them by these ids and chooses its
// question by "sample-approval", so a renamed id has to be changed there too.
std::vector<AttentionRow> attentionRows(const QDateTime& now)
{
    const double t = millis(now);
    return {
        sampleRow(QStringLiteral("sample-approval"), QStringLiteral("approval"), QStringLiteral("Zorevu needs permission"),
                  QStringLiteral("Zorevu wants to run a command."), t - 180'000, t),
        sampleRow(QStringLiteral("sample-question"), QStringLiteral("question"), QStringLiteral("Zorevu needs an answer"),
                  QStringLiteral("Which sign-in method should the new screen use?"), t - 720'000, t),
    };
}

// Returns nothing for a revision other than the sample one or for an id that attentionRows() does
// not have. Both are matched exactly.
std::optional<AttentionDetail> attentionDetail(const QString& id, const QString& revision, const QDateTime& now)
{
    if (revision != sampleRevision)
        return std::nullopt;
    // The rows are built anew from the passed time, so the times in the detail equal those of a
    // list shown earlier only if both calls got the same time.
    const std::vector<AttentionRow> rows = attentionRows(now);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const AttentionRow& r) { return r.id == id; });
    if (row == rows.end())
        return std::nullopt;

    AttentionDetail detail;
    // Copies the row, because the iterator points into a local vector that is gone after the
    // return.
    detail.item = *row;
    detail.truncated = false;
    detail.containsSecret = false;
    detail.transient = true;
    detail.reply.kind = QStringLiteral("attention");
    // Host, id, revision and expiry of the reply are taken from the row and not written again, so
    // the reply target cannot drift from the item it answers.
    detail.reply.target = RuntimeIdentity{row->hostId, QStringLiteral("attention"), row->id, row->revision};
    detail.reply.action = QStringLiteral("attention.answer");
    detail.reply.revision = row->revision;
    detail.reply.expiresAt = row->expiresAt;
    detail.reply.transientRequired = true;
    // Only "sample-question" can reach the else branch, as the lookup above has turned away
    // unknown ids. A third row would get the sign-in question too unless it had a branch of its
    // own.
    if (id == QLatin1StringView("sample-approval")) {
        detail.questions = {approvalQuestion()};
        detail.originalDetails.toolName = QStringLiteral("Bash");
        // The JSON text holds the same command as the plain field on the next line, so the two
        // change together.
        detail.originalDetails.text = QStringLiteral(R"({"command":"npm test"})");
        detail.originalDetails.command = QStringLiteral("npm test");
    } else {
        detail.questions = {signInQuestion()};
        detail.originalDetails.toolName = QStringLiteral("AskUserQuestion");
        detail.originalDetails.text = QStringLiteral("Choose the sign-in method before the form is built.");
    }
    return detail;
}

// Shows the task of the agent from agents() as one card: the title, worker and model are the same,
// and "demo-worker" is that agent's id without its "worker:" prefix.
WorkBoard workBoard(const QDateTime& now)
{
    WorkCard card;
    card.taskId = QStringLiteral("email-sign-in");
    card.title = QStringLiteral("Add email sign-in");
    card.priority = QStringLiteral("P0");
    card.laneId = QStringLiteral("demo-worker");
    card.worker = QStringLiteral("zorevu");
    card.model = QStringLiteral("sonnet");
    card.pct = 60;
    card.heartbeatAgeSec = 42;

    WorkProject project;
    project.id = QStringLiteral("mobile-app");
    project.name = QStringLiteral("Mobile App");
    project.weight = 5;
    project.enabled = true;
    // Only this lane gets a card; the project's other lanes keep their defaults.
    project.lanes.inFlight = {card};

    WorkBoard board;
    board.generatedAt = millis(now);
    board.projects = {project};
    return board;
}

const DriverStatus& driverStatus()
{
    // The lambda runs once, on the first call, and the language makes that safe with several
    // threads. Later calls return the same object, so the reference can be kept while the program
    // runs.
    static const DriverStatus status = [] {
        DriverConfig config;
        config.mode = DriverMode::manual;
        // 300 seconds is 5 minutes, and the 1680 below is 28 minutes.
        config.tickSeconds = 300;
        config.pulseSeconds = 1680;
        config.maxLanes = 4;
        config.maxRavlinLanes = 10;
        config.maxLoad1 = 24;
        config.maxDispatchesPerProjectPerDay = 6;
        config.meteredBudgetUSDPerDay = 0;
        config.diskFloorGB = 15;
        config.verdictModel = QStringLiteral("opus");
        config.brieferModel = QStringLiteral("sonnet");
        return DriverStatus{config, std::nullopt};
    }();
    return status;
}

const CapacityReport& capacityReport()
{
    static const CapacityReport report = [] {
        // Reading the limits from driverStatus() keeps the two samples in agreement; a changed
        // limit there shows up here without an edit. The call also builds that static first if it
        // does not exist yet.
        const DriverConfig& limits = driverStatus().config;
        CapacityReport r;
        // A fixed moment, since the report is built once and takes no time from the caller. Its
        // age therefore grows with the clock, unlike that of the samples built from a passed time.
        r.generatedAt = 1'775'000'000'000;
        // Two free and two running own lanes add up to the maxLanes of 4 from driverStatus().
        // These are literals, so a changed limit does not adjust them.
        r.freeSlots = 2;
        r.ownRunning = 2;
        r.ravlinRunning = 3;
        r.load1 = 6.4;
        r.maxLanes = qint64(limits.maxLanes);
        r.maxRavlinLanes = qint64(limits.maxRavlinLanes);
        r.maxLoad1 = limits.maxLoad1;
        // The counts inside these reasons are typed text, not worked out from the seat lists
        // below: "2 seats uncooled" goes with two zorevuSeats and "1 ChatGPT seats uncooled" with
        // one entry in codexSeats. The last reason names the codex lane, which has to stay
        // eligible for it to hold.
        r.eligibleLanes = {
            {QStringLiteral("zorevu-opus"), QStringLiteral("subscription"), true, QStringLiteral("2 seats uncooled")},
            {QStringLiteral("codex"), QStringLiteral("flat"), true, QStringLiteral("1 ChatGPT seats uncooled")},
            {QStringLiteral("openrouter"), QStringLiteral("metered"), false,
             QStringLiteral("subscription-first: flat lane codex is eligible")},
        };
        r.zorevuSeats = {
            {QStringLiteral("max-primary"), 42, 18.5, 30, false, false, false, std::nullopt},
            {QStringLiteral("max-secondary"), 96, 71, 88, false, true, false, std::nullopt},
        };
        r.codexSeats = {{QStringLiteral("team-chatgpt"), true, 0}};
        r.meteredSpentTodayUsd = 1.25;
        r.disks = {{QStringLiteral("/"), 182.4}, {QStringLiteral("/srv/work"), 640}};
        return r;
    }();
    return report;
}

// Editing a project's counts leaves the totals as they are. The task lists are likewise
// independent of the counts: customer-portal counts 4 ready tasks and lists two.
const BrackwellSummary& brackwellSummary()
{
    // The totals are fixed numbers, not sums over the projects.
    static const BrackwellSummary summary{
        1'775'000'000'000,
        549,
        BrackwellRavlinTotals{3, 2, 1, {{"ready", 7}, {"doing", 3}, {"blocked", 1}}},
        {
            ledgerProject(QStringLiteral("customer-portal"), QStringLiteral("Customer Portal"), false, 5,
                          {BrackwellOwnerNote{QStringLiteral("demo-note"), QStringLiteral("Ship the onboarding flow first."),
                                              QStringLiteral("2026-08-16T09:00:00.000Z")}},
                          {{"ready", 4}, {"doing", 2}},
                          {BrackwellTaskStub{QStringLiteral("t1"), QStringLiteral("Fix login bug"), QStringLiteral("P0"), false},
                           BrackwellTaskStub{QStringLiteral("t2"), QStringLiteral("Ship weekly report"), QStringLiteral("P1"),
                                             false}}),
            ledgerProject(QStringLiteral("marketing-site"), QStringLiteral("Marketing Site"), true, 4, {},
                          {{"ready", 3}, {"doing", 1}, {"blocked", 1}},
                          {BrackwellTaskStub{QStringLiteral("t3"), QStringLiteral("Rotate invite tokens"),
                                             QStringLiteral("P0"), false}}),
            ledgerProject(QStringLiteral("mobile-app"), QStringLiteral("Mobile App"), true, 3, {}, {{"doing", 1}}, {}),
        },
    };
    return summary;
}

// Built once, with fixed times 10,000,000 ms apart (2 h 46 min 40 s), the first decision being the
// later one and having the higher priority value. The indexes 0 and 1 are passed by hand and
// become part of the ids, so a new entry needs an unused one.
const std::vector<BrackwellDecision>& brackwellDecisions()
{
    // The display texts of "asked" and the times of "askedAt" are kept as the sample has them,
    // though they do not agree.
    static const std::vector<BrackwellDecision> decisions{
        ledgerDecision(0,
                       QStringLiteral(u"Ship the payment-provider cutover tonight? Recommendation: yes \u2014 the "
                                      u"migration branch is green and rollback is a flag flip."),
                       QStringLiteral("Checkout for all new orders"), QStringLiteral("2026-08-16 09:12"),
                       1'775'000'000'000, 5, QStringLiteral("Cutover tonight; rollback available"),
                       QStringLiteral("Keep the current provider")),
        ledgerDecision(1, QStringLiteral("Pause all ad spend until restock lands (~7 days)?"),
                       QStringLiteral("~$21/day Meta spend"), QStringLiteral("2026-08-15 18:40"), 1'774'990'000'000, 3,
                       QStringLiteral("Full pause until stock"), QStringLiteral("Keep spend at current level")),
    };
    return decisions;
}

} // namespace pelorin::DemoRavlinData
