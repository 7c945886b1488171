/*
 * Runs the dashboard store against a gateway double over TLS, so the requests, routes and bodies
 * on the wire can be checked along with the store's state. The fixture posts the JSON documents
 * and the receipt the gateway serves; a test then reads the dashboard, reads the board and sends
 * changes. Network answers arrive in real time while the test spins, but the store's deadline and
 * the timed transport follow a virtual clock. Afterwards the gateway is asked what it received and
 * what it recorded; a refused or stalled change shows in the first list and not in the second.
 */
#include "client/store/DashboardStore.h"

#include "client/core/async/VirtualClock.h"
#include "client/networking/DashboardAPI.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin::dashboard_tls_test {

using namespace std::chrono_literals;
using test::GatewayDouble;

const QString gatewayHostId = QStringLiteral("0F4C1D2E-3A5B-4C6D-8E7F-9A0B1C2D3E4F");
const QString unverified =
    QStringLiteral("Dashboard could not verify this computer. Check the connection and refresh.");
const QString notOwner = QStringLiteral(
    "Only an owner connection can change a task. Finish this on the computer that set up this one.");
const QString unconfirmed = QStringLiteral(
    "The change couldn\u2019t be confirmed. Refresh to see whether it was recorded, then try again.");

QJsonObject card(const QString& taskId, const QString& state)
{
    return {{"taskId", taskId}, {"title", "Ship the board"}, {"boardState", state}};
}

// Builds one well-formed answer for each section and board route, keyed by the route without its
// /v1/ prefix, the same key reads() takes. The two cards in flight carry different states: working
// puts t-1 in progress, worker-stopped puts t-2 among the stopped ones, although both come in one
// lane.
QJsonObject documents()
{
    const QJsonObject launcher{{"hostId", gatewayHostId}, {"provider", "acp-launcher"}, {"nativeId", "n"},
                               {"generation", "g"}};
    const QJsonObject spend{{"schemaVersion", 1},
                            {"status", "available"},
                            {"window", QJsonObject{{"start", 1.7e12}, {"end", 1.8e12}}},
                            {"currency", "USD"},
                            {"source", "usage-log"},
                            {"byProvider", QJsonObject{}},
                            {"byAccount", QJsonObject{}}};
    const QJsonObject computer{{"id", "5b0e7f9a-1c2d-4e3f-8a9b-0c1d2e3f4a5b"},
                               {"revision", 3},
                               {"label", "Studio"},
                               {"platform", "linux"},
                               {"machineClass", "vps"},
                               {"disposition", QJsonObject{{"kind", "available"}}},
                               {"capacity", QJsonObject{}},
                               {"observations", QJsonObject{}},
                               {"readiness", QJsonObject{{"eligible", true}, {"reasons", QJsonArray{}}}}};
    const QJsonObject row{{"id", "run-1"},     {"kind", "native-run"}, {"status", "running"},
                          {"sourceAt", 1.7e12}, {"evidenceCurrent", false}};
    const QJsonObject lanes{{"inFlight", QJsonArray{card("t-1", "working"), card("t-2", "worker-stopped")}},
                            {"blocked", QJsonArray{}},
                            {"ready", QJsonArray{}},
                            {"doneToday", QJsonArray{}}};
    return QJsonObject{
        {"dashboard/overview",
         QJsonObject{{"schemaVersion", 1},
                     {"generatedAt", 1.7e12},
                     {"spend", spend},
                     {"computers", QJsonObject{{"status", "available"}, {"rows", QJsonArray{computer}}}},
                     {"work", QJsonObject{{"status", "available"}, {"rows", QJsonArray{row}}}}}},
        {"driver/account-capacity",
         QJsonObject{{"schemaVersion", 1}, {"generatedAt", 1.7e12}, {"accounts", QJsonArray{}}}},
        {"providers", QJsonObject{{"protocolVersion", 1}, {"hostId", gatewayHostId}, {"launcher", launcher},
                                  {"catalog", QJsonArray{}}, {"accounts", QJsonArray{}}}},
        {"codex/accounts", QJsonObject{{"protocolVersion", 1}, {"hostId", gatewayHostId}, {"accounts", QJsonArray{}}}},
        {"runtime/managed/options", QJsonObject{{"accounts", QJsonArray{}}, {"projects", QJsonArray{}},
                                                {"models", QJsonArray{}}, {"modelSelection", "auto"}}},
        {"work", QJsonObject{{"generatedAt", 1.7e12},
                             {"projects", QJsonArray{QJsonObject{{"id", "desk"}, {"name", "Desk"}, {"weight", 1},
                                                                 {"enabled", true}, {"lanes", lanes}}}}}},
        {"work/unfinished", QJsonObject{{"generatedAt", 1.7e12}, {"stallAfterSeconds", 900}, {"source", "board"},
                                        {"tasks", QJsonArray{}}}},
    };
}

// The dashboard store reading the gateway double as this computer's own gateway. The store's
// clocks are virtual, so its 20 s deadline passes only when a test moves time; the transport of
// `timed()` times out on the same virtual clock.
class DashboardStoreOverTls : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // looked for here before the gateway is used.
        if (HasFatalFailure())
            return;
        gateway->control("POST", "/dashboard/documents", documents());
        gateway->control("POST", "/dashboard/access",
                         {{"receipt", QJsonObject{{"hostId", gatewayHostId}, {"access", "owner"}}}});
        // A second hub whose transports time out on the virtual clock, while the base fixture's
        // hub serves dashboard(). The local host is selected on it with the pinned certificate
        // before timed() asks it for a transport.
        timedHub = std::make_unique<MacGatewayTransportHub>(time.monotonic());
        ASSERT_TRUE(timedHub->selectVerifiedLocal(local, gateway->certificate(GatewayDouble::Certificate::pinned),
                                                  QUuid()));
    }

    std::shared_ptr<DashboardAPI> dashboard(const QString& token)
    {
        return std::make_shared<DashboardAPI>(local, token, hub.dataTransport(local));
    }
    std::shared_ptr<DashboardAPI> dashboard() { return dashboard(gateway->token()); }
    std::shared_ptr<DashboardAPI> timed()
    {
        return std::make_shared<DashboardAPI>(local, gateway->token(), timedHub->dataTransport(local));
    }

    void read(const QString& binding = QStringLiteral("local:1"))
    {
        // The 20 s run on the store's virtual clock, which stands still while the test spins, so a
        // slow network answer cannot turn into the store's deadline.
        const auto loaded = test::started(store.load(local, binding, dashboard(), 20s, [] { return true; }));
        ASSERT_TRUE(test::spinUntil([&] { return loaded->done; }));
    }
    void readBoard(const QString& binding = QStringLiteral("local:1"))
    {
        const auto read = test::started(store.loadBoard(local, binding, dashboard(), [] { return true; }));
        ASSERT_TRUE(test::spinUntil([&] { return read->done; }));
    }
    // Runs a change to its end and returns its message, where nothing means confirmed. A task that
    // ended without a value gives the sentence below instead, since an empty optional would pass
    // for a confirmed change.
    std::optional<QString> settled(QCoro::Task<std::optional<QString>> change)
    {
        const auto outcome = test::started(std::move(change));
        EXPECT_TRUE(test::spinUntil([&] { return outcome->done; }));
        EXPECT_FALSE(outcome->error) << outcome->errorText();
        if (!outcome->value)
            return QStringLiteral("(no outcome)");
        return *outcome->value;
    }

    static QJsonArray changes() { return gateway->control("GET", "/dashboard/changes").value("changes").toArray(); }
    static int reads(const QString& route)
    {
        return gateway->control("GET", "/dashboard/changes").value("reads").toObject().value(route).toInt();
    }
    static QStringList urls()
    {
        QStringList seen;
        for (const auto& request : gateway->requests())
            seen << request.toObject().value("url").toString();
        return seen;
    }
    static QString requestIdOf(const QJsonObject& request)
    {
        // The logged body is JSON kept as text inside the request's own JSON, so it is parsed a
        // second time; a body without the field gives an empty string.
        const QJsonObject body = QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
        return body.value("requestId").toString();
    }

    ActiveWorkRow row(const QString& taskId, WorkBoardState state)
    {
        // Built by hand instead of taken from the board, so a test can act on a task the board
        // never listed, such as a/b.
        ActiveWorkRow r;
        r.projectId = QStringLiteral("desk");
        r.projectName = QStringLiteral("Desk");
        r.card.taskId = taskId;
        r.card.title = QStringLiteral("Ship the board");
        r.card.boardState = state;
        r.state = state;
        return r;
    }

    // Comes before the hub and the store because both take their clocks from it: members are built
    // in this order and destroyed in reverse.
    VirtualClock time{VirtualClock::defaultWallStart(), 300ms};
    std::unique_ptr<MacGatewayTransportHub> timedHub;
    DashboardStore store{time.wall(), time.continuous()};
};

TEST_F(DashboardStoreOverTls, AReadingOfTheGatewayPublishesEverySection)
{
    read();
    ASSERT_TRUE(store.snapshot());
    const DashboardStore::Snapshot& reading = *store.snapshot();
    EXPECT_EQ(reading.hostId, gatewayHostId);
    EXPECT_EQ(reading.access, "owner");
    EXPECT_TRUE(reading.overview && reading.capacity && reading.providers && reading.codex && reading.zorevu);
    EXPECT_FALSE(reading.partial());
    ASSERT_TRUE(reading.overview && reading.overview->work);
    EXPECT_EQ(reading.overview->work->rows.size(), 1u);
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_TRUE(store.canAct());

    QStringList seen = urls();
    ASSERT_EQ(seen.size(), 7);
    EXPECT_EQ(seen.first(), "/v1/devices/self");
    EXPECT_EQ(seen.last(), "/v1/devices/self");
    // Drops the two receipts, first and last of the seven, and sorts the five sections between
    // them: these are asked side by side, so their order of arrival is not fixed.
    seen = seen.mid(1, 5);
    seen.sort();
    EXPECT_EQ(seen, QStringList({"/v1/codex/accounts", "/v1/dashboard/overview", "/v1/driver/account-capacity",
                                 "/v1/providers", "/v1/runtime/managed/options"}));

    // The board is not part of a reading and has its own two routes, work and work/unfinished, so
    // it takes a second step.
    readBoard();
    ASSERT_TRUE(std::holds_alternative<ActiveWorkBoard>(store.activeWork()));
    const ActiveWorkBoard& board = std::get<ActiveWorkBoard>(store.activeWork());
    EXPECT_EQ(board.inProgress.size(), 1u);
    EXPECT_EQ(board.stopped.size(), 1u);
    EXPECT_EQ(store.unfinishedSupported(), true);
}

TEST_F(DashboardStoreOverTls, AnAccessLevelThatFlipsBetweenTheTwoReceiptsIsNotTrusted)
{
    // The first receipt says owner; after that one answer the gateway says device, under the same
    // host id. The opening and the closing receipt of one load therefore disagree.
    gateway->control("POST", "/dashboard/access",
                     {{"receipt", QJsonObject{{"hostId", gatewayHostId}, {"access", "owner"}}},
                      {"after", 1},
                      {"then", QJsonObject{{"access", "device"}}}});
    read();
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(store.message(), unverified);
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(urls().count("/v1/devices/self"), 2);

    // The pinned owner identity refuses the device answers that follow, without reading sections.
    gateway->reset();
    // The reset also empties the request log, so the list of urls further down holds just the next
    // load's requests.
    gateway->control("POST", "/dashboard/documents", documents());
    gateway->control("POST", "/dashboard/access",
                     {{"receipt", QJsonObject{{"hostId", gatewayHostId}, {"access", "device"}}}});
    read();
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(urls(), QStringList({"/v1/devices/self"}));
    // A new binding starts without the pin, so two agreeing device receipts are enough for a
    // reading.
    read(QStringLiteral("local:2"));
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->access, "device");
}

TEST_F(DashboardStoreOverTls, AfterATimeOutTheRepeatCarriesTheSameIdentifierAndIsRecordedOnce)
{
    read();
    readBoard();
    ASSERT_TRUE(store.canAct());
    gateway->reset();
    gateway->control("POST", "/dashboard/documents", documents());
    // Stalls one change: the repeat further down goes through without the stall being lifted.
    gateway->control("POST", "/dashboard/fault", {{"route", "changes"}, {"kind", "stall"}});

    const ActiveWorkRow task = row(QStringLiteral("t-1"), WorkBoardState::working);
    const auto first = test::started(store.markDone(task, QStringLiteral("merged"), timed(), [] { return true; }));
    // The request has to be at the gateway before time moves, or the time-out would pass without a
    // request hanging there.
    ASSERT_TRUE(test::spinUntil([] { return gateway->requests().size() == 1; }));

    // While it hangs, no other change goes out.
    const ActiveWorkRow other = row(QStringLiteral("t-2"), WorkBoardState::workerStopped);
    EXPECT_EQ(settled(store.resume(other, timed(), [] { return true; })),
              QStringLiteral("Another change is still being sent. Try again in a moment."));
    EXPECT_EQ(gateway->requests().size(), 1);

    time.advance(DashboardAPI::requestTimeout);
    ASSERT_TRUE(test::spinUntil([&] { return first->done; }));
    ASSERT_TRUE(first->value) << first->errorText();
    EXPECT_EQ(*first->value, unconfirmed);
    // The store cannot tell this from a change whose answer was lost, so it reports the outcome as
    // unknown and keeps the identifier for the repeat.
    EXPECT_TRUE(changes().isEmpty());

    const auto repeat = settled(store.markDone(task, QStringLiteral("merged"), timed(), [] { return true; }));
    EXPECT_EQ(repeat, std::nullopt);
    EXPECT_EQ(store.actionMessage(), QStringLiteral("\u201CShip the board\u201D is marked done."));

    const QJsonArray requests = gateway->requests();
    QStringList ids;
    for (const auto& request : requests) {
        // Other requests are in the log too, as a confirmed change reads the board again, so the
        // identifiers are taken from the done route alone.
        if (request.toObject().value("url").toString() == "/v1/work/tasks/desk/t-1/done")
            ids << requestIdOf(request.toObject());
    }
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0], ids[1]);
    // Two missing identifiers would be equal as well; text that is no UUID parses to a null one,
    // so this rules that out.
    EXPECT_FALSE(QUuid::fromString(ids[0]).isNull());
    const QJsonArray recorded = changes();
    ASSERT_EQ(recorded.size(), 1) << "the store repeated the change on its own";
    EXPECT_EQ(recorded[0].toObject().value("requestId").toString(), ids[0]);
    EXPECT_EQ(recorded[0].toObject().value("outcome").toString(), "recorded");

    // A new change of the same task after the confirmation is a new request.
    EXPECT_EQ(settled(store.markDone(task, QStringLiteral("live"), timed(), [] { return true; })), std::nullopt);
    ASSERT_EQ(changes().size(), 2);
    // The confirmation ended the earlier request, so a change of the same task, here with other
    // evidence, gets an identifier of its own.
    EXPECT_NE(changes()[1].toObject().value("requestId").toString(), ids[0]);
    EXPECT_EQ(changes()[1].toObject().value("outcome").toString(), "recorded");
}

TEST_F(DashboardStoreOverTls, ADevicesTokenIsRefusedWithTheOwnerSentence)
{
    read();
    readBoard();
    ASSERT_TRUE(store.canAct());
    gateway->control("POST", "/dashboard/devices", {{"tokens", QJsonArray{"device-token"}}});
    const ActiveWorkRow task = row(QStringLiteral("t-2"), WorkBoardState::workerStopped);
    // The reading on screen is an owner's and canAct() holds, so the refusal comes from the token
    // this change is sent with.
    EXPECT_EQ(settled(store.drop(task, QStringLiteral("not needed"), dashboard("device-token"), [] { return true; })),
              notOwner);
    EXPECT_EQ(settled(store.resume(task, dashboard("device-token"), [] { return true; })), notOwner);
    EXPECT_TRUE(changes().isEmpty());
    // A refusal leaves neither a confirmation sentence nor a task marked as being acted on.
    EXPECT_EQ(store.actionMessage(), std::nullopt);
    EXPECT_EQ(store.actingOn(), std::nullopt);
}

TEST_F(DashboardStoreOverTls, AConfirmedChangeReadsTheBoardAgain)
{
    read();
    readBoard();
    const int boardReads = reads("work");
    ASSERT_EQ(boardReads, 1);

    QJsonObject next = documents();
    // Qt's JSON values are copies: changing a level does not reach the one it was taken from. The
    // lanes are therefore changed first and put back outwards, through the project and the list,
    // to the work document.
    QJsonObject work = next.value("work").toObject();
    QJsonArray projects = work.value("projects").toArray();
    QJsonObject project = projects[0].toObject();
    QJsonObject lanes = project.value("lanes").toObject();
    lanes["inFlight"] = QJsonArray{card("t-2", "worker-stopped")};
    lanes["doneToday"] = QJsonArray{card("t-1", "done")};
    project["lanes"] = lanes;
    projects[0] = project;
    work["projects"] = projects;
    gateway->control("POST", "/dashboard/documents", {{"work", work}});

    const ActiveWorkRow task = row(QStringLiteral("t-1"), WorkBoardState::working);
    EXPECT_EQ(settled(store.markDone(task, QStringLiteral("merged\nchecks green"), dashboard(), [] { return true; })),
              std::nullopt);
    // No further wait is needed: the change ends after its board reads, so both counts have
    // already moved from 1 to 2.
    EXPECT_EQ(reads("work"), boardReads + 1);
    EXPECT_EQ(reads("work/unfinished"), 2);
    ASSERT_TRUE(std::holds_alternative<ActiveWorkBoard>(store.activeWork()));
    const ActiveWorkBoard& board = std::get<ActiveWorkBoard>(store.activeWork());
    EXPECT_TRUE(board.inProgress.empty());
    ASSERT_EQ(board.finished.size(), 1u);
    EXPECT_EQ(board.finished[0].card.taskId, "t-1");
    EXPECT_EQ(store.actingOn(), std::nullopt);

    ASSERT_EQ(changes().size(), 1);
    const QJsonObject change = changes()[0].toObject();
    EXPECT_EQ(change.value("action").toString(), "done");
    // The evidence text is split at the line break, so one string of two lines is sent as a list
    // of two.
    EXPECT_EQ(QJsonDocument::fromJson(change.value("body").toString().toUtf8()).object().value("evidence").toArray(),
              (QJsonArray{"merged", "checks green"}));
}

TEST_F(DashboardStoreOverTls, ARefusalShowsTheComputersSentenceAndTheNextAttemptIsANewChange)
{
    read();
    readBoard();
    const ActiveWorkRow task = row(QStringLiteral("t-1"), WorkBoardState::working);
    struct Case {
        const char* what;
        QJsonObject fault;
        QString sentence;
    };
    // The first case supplies its own sentence, which is shown as it is; the others fall back to
    // fixed ones. The large refusal is 65537 long, one more than 64 * 1024 = 65536.
    const std::vector<Case> cases{
        {"409 with a sentence",
         {{"kind", "refuse"}, {"json", QJsonObject{{"code", "stale"}, {"error", "The task moved on."}}}},
         QStringLiteral("The task moved on.")},
        {"409 without one", {{"kind", "refuse"}, {"text", "conflict"}},
         QStringLiteral("This computer refused the change. Refresh and try again.")},
        {"a refusal over 64 KiB", {{"kind", "largeRefusal"}, {"size", 65537}},
         QStringLiteral("This computer refused the change. Refresh and try again.")},
        {"404", {{"kind", "notFound"}},
         QStringLiteral("This computer doesn\u2019t support that yet. Update it, then try again.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gateway->reset();
        gateway->control("POST", "/dashboard/documents", documents());
        QJsonObject fault = c.fault;
        fault["route"] = "changes";
        gateway->control("POST", "/dashboard/fault", fault);
        // A refusal is a definite answer, unlike a time-out, so the identifier is not kept for a
        // repeat. The posted fault covers one request, and the same drop sent again is accepted as
        // a new change.
        EXPECT_EQ(settled(store.drop(task, QStringLiteral("not needed"), dashboard(), [] { return true; })),
                  c.sentence);
        EXPECT_TRUE(changes().isEmpty());
        EXPECT_EQ(settled(store.drop(task, QStringLiteral("not needed"), dashboard(), [] { return true; })),
                  std::nullopt);
        const QJsonArray requests = gateway->requests();
        // At least two, not exactly two, because the accepted drop is followed by reads of the
        // board.
        ASSERT_GE(requests.size(), 2);
        EXPECT_NE(requestIdOf(requests[0].toObject()), requestIdOf(requests[1].toObject()));
        ASSERT_EQ(changes().size(), 1);
        EXPECT_EQ(changes()[0].toObject().value("outcome").toString(), "recorded");
    }
}

TEST_F(DashboardStoreOverTls, ATaskIdIsSentAsOneSegmentOrNotAtAll)
{
    read();
    readBoard();
    gateway->reset();
    gateway->control("POST", "/dashboard/documents", documents());
    EXPECT_EQ(settled(store.markDone(row(QStringLiteral("a/b"), WorkBoardState::working), QStringLiteral("merged"),
                                     dashboard(), [] { return true; })),
              std::nullopt);
    ASSERT_EQ(changes().size(), 1);
    EXPECT_EQ(changes()[0].toObject().value("taskId").toString(), "a/b");
    // The slash inside the id is escaped as %2F, so the path keeps its number of segments, and the
    // gateway decodes it back to a/b.
    EXPECT_EQ(urls().first(), "/v1/work/tasks/desk/a%2Fb/done");

    gateway->reset();
    // Dot segments are removed when a URL is resolved, so an id of two dots would turn the path
    // into another route and one dot would drop the task from it. Escaping does not help, as an
    // escaped dot is equal to a plain one, so both are refused before a request is made.
    EXPECT_EQ(settled(store.resume(row(QStringLiteral(".."), WorkBoardState::stalled), dashboard(),
                                   [] { return true; })),
              QStringLiteral("This computer refused the change. Refresh and try again."));
    EXPECT_EQ(settled(store.resume(row(QStringLiteral("."), WorkBoardState::done), dashboard(), [] { return true; })),
              QStringLiteral("This computer refused the change. Refresh and try again."));
    EXPECT_TRUE(gateway->requests().isEmpty()) << "an id that changes the route was sent";
}

} // namespace pelorin::dashboard_tls_test
