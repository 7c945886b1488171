/*
 * Runs portfolio commands from the desk to a local gateway double and checks both ends: the
 * requests the gateway recorded and the command left in the journal. A test reads the control
 * first and passes that reading to a change, because the computer refuses a change based on an
 * outdated one. A change that ends uncertain stays in the journal, and recover settles it, by its
 * receipt or by sending the saved bytes again. Faults are set on the gateway before the request
 * they are meant for.
 */
#include "PortfolioCommandsTestSupport.h"

#include "client/networking/DeskPortfolioAPI.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace pelorin {
namespace {

using OwnerError = DeskPortfolioCommandError;

// The commands over the real ledger client, the gateway double over TLS and a journal on real
// files: what the computer saw, and what the journal keeps.
class CommandsOverGateway : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the code below would use a gateway that may not have started.
        if (HasFatalFailure())
            return;
        const QJsonArray tasks{QJsonObject{{"id", "t1"}, {"title", "Fix login"}, {"priority", "P2"},
                                           {"priorityRevision", 3}, {"status", "ready"}}};
        gateway->setPortfolioLedger(QJsonObject{
            {"projects", QJsonArray{QJsonObject{{"id", "p1"}, {"name", "Portal"}, {"enabled", true},
                                                {"status", "active"}, {"weight", 2}, {"weightRevision", 7},
                                                {"tasks", tasks}}}}});
        journal = std::make_shared<DeskPortfolioPendingFile>(
            DeskPortfolioPendingFile::inStateFolder(QString::fromStdString(folder / "VantraDesktop")));
        const std::shared_ptr<InMemorySecretStore> store = secrets;
        MacGatewayTransportHub* transports = &hub;
        commands = std::make_unique<DeskPortfolioCommands>(
            journal,
            [store, transports](const Host& host) -> std::shared_ptr<DeskPortfolioReading> {
                // The client gets the token through this function, so it is fetched when the
                // client asks for it, not when the client is built.
                return std::make_shared<DeskPortfolioAPI>(RavlinAPI(host, store, transports->dataTransport(host)),
                                                          [] { return std::optional<QString>(gateway->token()); });
            },
            [] { return std::chrono::system_clock::now(); });
    }

    // With no task id this reads the project's control, which carries the weight; with one it
    // reads the task's, which carries the priority. A failed read is recorded as a test failure
    // and gives an empty reading.
    DeskPortfolioControlRead read(std::optional<QString> taskId)
    {
        auto reading = test::finish(commands->control(local, QStringLiteral("p1"), taskId));
        EXPECT_TRUE(reading);
        return reading ? *reading : DeskPortfolioControlRead{};
    }

    // value is text for a weight as well: "5" ends up as the number 5. control must be an
    // up-to-date reading, or the computer refuses the change.
    Expected<DeskPortfolioChanged, DeskPortfolioCommandFailure> change(std::optional<QString> taskId, QString value,
                                                                      const DeskPortfolioControlRead& control)
    {
        return test::finish(commands->change(local, QStringLiteral("p1"), taskId, value, control));
    }

    std::optional<DeskPortfolioPending> saved() const { return journal->load().value(); }

    static QJsonObject log() { return gateway->portfolioRequests(); }

    // The bodies posted to a route, oldest first.
    static std::vector<QByteArray> posted(const QString& route)
    {
        std::vector<QByteArray> bodies;
        for (const QJsonValue request : log().value(u"requests").toArray()) {
            const QJsonObject entry = request.toObject();
            if (entry.value(u"method").toString() == u"POST" && entry.value(u"route").toString() == route)
                bodies.push_back(entry.value(u"body").toString().toUtf8());
        }
        return bodies;
    }

    // Declared first so that it is destroyed last, after the journal and commands that use files
    // in it.
    test::TemporaryFolder folder;
    std::shared_ptr<DeskPortfolioPendingFile> journal;
    std::unique_ptr<DeskPortfolioCommands> commands;
};

TEST_F(CommandsOverGateway, OnePriorityChangeIsOneExecuteAndTheComputerShowsIt)
{
    const DeskPortfolioControlRead before = read(QStringLiteral("t1"));
    ASSERT_EQ(before.envelope.control.priority, QStringLiteral("P2"));

    ASSERT_TRUE(change(QStringLiteral("t1"), QStringLiteral("P0"), before));

    EXPECT_EQ(posted(QStringLiteral("brackwell/desk/execute")).size(), 1u);
    EXPECT_EQ(saved(), std::nullopt);
    const DeskPortfolioControlRead after = read(QStringLiteral("t1"));
    EXPECT_EQ(after.envelope.control.priority, QStringLiteral("P0"));
    // The task starts at revision 3, and one applied change makes it 4.
    EXPECT_EQ(after.envelope.control.priorityRevision, 4);

    // The reading the owner edited is out of date now: the computer refuses, and the journal is
    // left empty.
    EXPECT_EQ(test::commandError(change(QStringLiteral("t1"), QStringLiteral("P1"), before)), OwnerError::refused);
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("t1")).envelope.control.priority, QStringLiteral("P0"));
}

TEST_F(CommandsOverGateway, AReplyLostAfterTheCommandTookEffectIsSettledByItsReceipt)
{
    // The gateway applies the command and drops the reply, so the desk cannot tell success from
    // failure and must keep the command.
    gateway->addPortfolioFault({{"route", "brackwell/desk/execute"}, {"kind", "replyLost"}});
    EXPECT_EQ(test::commandError(change(std::nullopt, QStringLiteral("5"), read(std::nullopt))),
              OwnerError::uncertain);
    const auto pending = saved();
    ASSERT_TRUE(pending);

    const auto recovered = test::finish(commands->recover({local}));
    ASSERT_TRUE(recovered);
    EXPECT_EQ(*recovered, pending);
    // Still one execute after recovery: the receipt request carries the saved body, finds the
    // command done, and nothing is executed a second time.
    EXPECT_EQ(posted(QStringLiteral("brackwell/desk/execute")), std::vector<QByteArray>{pending->body});
    EXPECT_EQ(posted(QStringLiteral("brackwell/desk/receipt")), std::vector<QByteArray>{pending->body});
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_EQ(read(std::nullopt).envelope.control.weight, 5);
}

TEST_F(CommandsOverGateway, ACommandTheComputerNeverTookIsSentOnceMoreWithTheSameBytes)
{
    // Limited to one use, so the resend during recovery gets through.
    gateway->addPortfolioFault(
        {{"route", "brackwell/desk/execute"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
    EXPECT_EQ(test::commandError(change(QStringLiteral("t1"), QStringLiteral("P3"), read(QStringLiteral("t1")))),
              OwnerError::uncertain);
    const auto pending = saved();
    ASSERT_TRUE(pending);
    // A pending command on the task blocks a change to the project's weight. The two execute
    // bodies below are both the task's, which shows that this change was not sent.
    EXPECT_EQ(test::commandError(change(std::nullopt, QStringLiteral("4"), read(std::nullopt))),
              OwnerError::pendingOtherTarget);

    ASSERT_TRUE(test::finish(commands->recover({local})));
    EXPECT_EQ(posted(QStringLiteral("brackwell/desk/execute")), (std::vector<QByteArray>{pending->body, pending->body}));
    EXPECT_EQ(log().value(u"applied").toObject().value(pending->operationId.toString(QUuid::WithoutBraces)).toInt(),
              1);
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("t1")).envelope.control.priority, QStringLiteral("P3"));
}

TEST_F(CommandsOverGateway, AReceiptWithAShortDigestConfirmsNothing)
{
    gateway->addPortfolioFault({{"route", "brackwell/desk/execute"}, {"kind", "shortDigest"}});
    EXPECT_EQ(test::commandError(change(std::nullopt, QStringLiteral("1"), read(std::nullopt))),
              OwnerError::uncertain);
    ASSERT_TRUE(saved());

    // The first recovery gets a short digest as well, so the journal keeps the command; the second
    // gets a receipt it can accept and clears it.
    gateway->addPortfolioFault({{"route", "brackwell/desk/receipt"}, {"kind", "shortDigest"}});
    EXPECT_EQ(test::commandError(test::finish(commands->recover({local}))), OwnerError::uncertain);
    ASSERT_TRUE(saved());

    EXPECT_TRUE(test::finish(commands->recover({local})));
    EXPECT_EQ(saved(), std::nullopt);
    // One execute in all: the command had taken effect the first time, and recovery did not send
    // it again.
    EXPECT_EQ(posted(QStringLiteral("brackwell/desk/execute")).size(), 1u);
}

TEST_F(CommandsOverGateway, CommandsThatGoAwayMidRequestLeaveTheCommandSaved)
{
    gateway->addPortfolioFault({{"route", "brackwell/desk/execute"}, {"kind", "stall"}});
    const auto outcome = test::started(commands->change(local, QStringLiteral("p1"), std::nullopt,
                                                        QStringLiteral("3"), read(std::nullopt)));
    // Waits until the gateway has the request, since destroying the commands earlier could test a
    // command that was never sent.
    ASSERT_TRUE(test::spinUntil([] { return !posted(QStringLiteral("brackwell/desk/execute")).empty(); }));
    EXPECT_FALSE(outcome->done);

    // Destroys the commands while the change is still waiting for its reply. The caller must still
    // get an answer, and the journal, which the fixture also owns, can be read afterwards.
    commands.reset();
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(test::commandError(*outcome->value), OwnerError::uncertain);
    const auto pending = saved();
    ASSERT_TRUE(pending);
    EXPECT_EQ(posted(QStringLiteral("brackwell/desk/execute")), std::vector<QByteArray>{pending->body});
}

} // namespace
} // namespace pelorin
