/*
 * Runs the Today screen's model against a gateway double over TLS, with the client the readers
 * build for themselves instead of a factory from the test. The setup gives the double an owner's
 * receipt and a board with one stalled task; the tests then refresh the dashboard, refresh the
 * board and act on that task, in that order. Results are checked on both sides: in the store, and
 * in the requests and changes the double recorded.
 */
#include "desktop/today/views/TodayScreenModel.h"

#include "client/core/async/RealClock.h"
#include "client/store/HostStore.h"
#include "desktop/today/views/TodayViewState.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

// The Today screen's reads and one task change, through the desk's own gateway client over TLS to
// the double as this computer's gateway.
class TodayScreenOverTlsTest : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        test::LocalGatewayTest::SetUp();
        // A fatal failure in the base setup returns only from that function, so it is tested for
        // here before the gateway is used.
        if (HasFatalFailure())
            return;
        // The owner's receipt is what later allows a task change; its host id must be this
        // computer's, written in upper case.
        gateway->control("POST", "/dashboard/access",
                         {{"receipt", QJsonObject{{"hostId", upperUuidText(local.id)}, {"access", "owner"}}}});
        // The card lies in the in-flight lane but is marked stalled, and the test expects to find
        // it among the board's stopped rows.
        const QJsonObject card{{"taskId", "t1"}, {"title", "Fix the login loop"}, {"boardState", "stalled"}};
        const QJsonObject project{{"id", "app"},
                                  {"name", "app"},
                                  {"weight", 1},
                                  {"enabled", true},
                                  {"lanes", QJsonObject{{"inFlight", QJsonArray{card}},
                                                        {"blocked", QJsonArray()},
                                                        {"ready", QJsonArray()},
                                                        {"doneToday", QJsonArray()}}}};
        // Stamped with the system's present time, because these tests run on real clocks.
        gateway->control("POST", "/dashboard/documents",
                         {{"work", QJsonObject{{"generatedAt", double(QDateTime::currentMSecsSinceEpoch())},
                                               {"projects", QJsonArray{project}}}}});
    }

    TodayScreenDesk screenDesk()
    {
        TodayReaderDesk readers;
        readers.fixture = [] { return false; };
        readers.selectedHost = [this] { return local; };
        // The same fixed revision as in the binding below, so a reader stays current throughout a
        // test.
        readers.connectionRevision = [] { return qint64(1); };
        readers.token = [secrets = secrets](QString account) { return secrets->get(std::move(account)); };
        readers.transport = [this](const Host& host) { return hub.dataTransport(host); };
        return TodayScreenDesk{
            .bindingID = [this] { return TodayScreen::bindingID(local.id, 1); },
            .placeLoopsRun = [] { return true; },
            .now = [] { return QDateTime::currentDateTimeUtc(); },
            .readers = TodayReaders(std::move(readers)),
        };
    }

    RealWallClock wall;
    RealContinuousClock continuous;
};

TEST_F(TodayScreenOverTlsTest, ReadsTheBoardAndMarksATaskDoneWithItsEvidence)
{
    DashboardStore store(wall, continuous);
    TodayScreenModel model(store, screenDesk(), continuous);
    // The dashboard goes first because it brings the access receipt; the board follows, and only
    // then is `canAct()` checked.
    QCoro::waitFor(model.refresh({}));
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->access, u"owner"_s);
    QCoro::waitFor(model.refreshBoard({}));
    const auto* board = std::get_if<ActiveWorkBoard>(&store.activeWork());
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(store.canAct());

    ASSERT_EQ(board->stopped.size(), 1u);
    // Copied out of the store: `board` points into the store's present value, which may be
    // replaced while the change runs.
    const std::optional<ActiveWorkRow> row = board->stopped.front();
    // The note is split at line breaks and each part trimmed, so this text must arrive as two
    // pieces of evidence, "PR merged" and "checks green".
    const std::optional<QString> answer = test::finish(model.markDone(*row, u"PR merged\n  checks green  "_s));
    // No text means no refusal; the confirmation is in the store's message instead.
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_EQ(store.actionMessage(), u"\u201CFix the login loop\u201D is marked done."_s);

    const QJsonArray changes = gateway->control("GET", "/dashboard/changes").value("changes").toArray();
    ASSERT_EQ(changes.size(), 1);
    const QJsonObject change = changes[0].toObject();
    EXPECT_EQ(change.value("action").toString(), u"done"_s);
    EXPECT_EQ(change.value("taskId").toString(), u"t1"_s);
    EXPECT_FALSE(change.value("requestId").toString().isEmpty());
    // The body is recorded as it was sent.
    const QJsonObject body = QJsonDocument::fromJson(change.value("body").toString().toUtf8()).object();
    EXPECT_EQ(body.value("evidence").toArray(), (QJsonArray{"PR merged", "checks green"}));
    // The test never supplies a request id, so it can only check that one was made and that the
    // body carries the same one.
    EXPECT_EQ(body.value("requestId").toString(), change.value("requestId").toString());
}

TEST_F(TodayScreenOverTlsTest, WithoutTheSavedTokenNothingIsAsked)
{
    // Removed before any reader is made, so both refreshes find no usable token.
    ASSERT_TRUE(test::finish(secrets->remove(HostStore::tokenAccount(local.id))));
    DashboardStore store(wall, continuous);
    TodayScreenModel model(store, screenDesk(), continuous);
    QCoro::waitFor(model.refresh({}));
    QCoro::waitFor(model.refreshBoard({}));
    EXPECT_FALSE(store.snapshot());
    // Not even the access receipt was asked for. The control calls made during setup do not count
    // as requests here.
    EXPECT_TRUE(gateway->requests().isEmpty());
}

} // namespace
} // namespace pelorin
