/*
 * Runs the store's commands from start to end: a change is written to the journal, sent to a
 * scripted ledger, and then confirmed, refused or left uncertain. The ledger records the commands
 * and receipt requests it gets, the journal sits in a file system in memory, and both outlive the
 * store, so a restart can be tested by building a new store over them. A change needs a board read
 * followed by a control read; an uncertain one stays in the journal until recoverPending() settles
 * it.
 */
#include "tests/desktop/portfolio/PortfolioStoreFixture.h"

#include "base/InMemoryFileSystem.h"
#include "desktop/portfolio/DeskPortfolioPending.h"
#include "desktop/portfolio/DeskPortfolioPendingFile.h"

#include <gtest/gtest.h>

namespace pelorin::portfolio_store_test::commands {
namespace {

using test::started;

const std::string journalPath = "/state/VantraDesktop/PortfolioPending.json";
const QString staleSentence = u"Control changed or is no longer current. Refresh before editing."_s;
const QString confirmedSentence = u"Change confirmed. Reading the current portfolio."_s;
const QString uncertainSentence =
    u"The change may have reached the computer. Desk will check what happened to it before retrying."_s;
const QString refusedSentence = u"The computer refused the change. Refresh to see its current value."_s;
const QString recoveredSentence = u"Previous change confirmed. Reading the current portfolio."_s;
const QString unpairedSentence =
    u"A previous change belongs to a changed or unpaired computer connection. Restore its original address to check it."_s;

QJsonObject json(const QByteArray& bytes)
{
    // Bytes that are not JSON give an empty object, so a malformed command fails the comparisons
    // of its values and does not crash the test.
    return QJsonDocument::fromJson(bytes).object();
}

// The store over the real command service and its journal file on a file system in memory; a
// restart makes a new store over what the file system kept.
class PortfolioCommands : public ::testing::Test {
public:
    // The store is declared last and destroyed first, because it uses the clock, the ledger and,
    // through its journal, the file system.
    VirtualClock clock;
    ScriptedLedger ledger{clock};
    InMemoryFileSystem fs;
    std::unique_ptr<DeskPortfolioStore> store;

    PortfolioCommands()
    {
        fs.putFolder("/state/VantraDesktop");
        restart();
    }

    void restart()
    {
        // The old store goes before the new journal is opened, so two stores never work on the
        // file at once. The ledger is not reset: its counts carry on across a restart.
        store.reset();
        auto journal = std::make_shared<DeskPortfolioPendingFile>(QString::fromStdString(journalPath), &fs);
        store = std::make_unique<DeskPortfolioStore>(clock.wall(), journal, ledger.factory());
    }

    // Whether the journal file holds a command.
    bool journalHolds() const
    {
        // A missing file and a file containing null both mean that no command is saved.
        const auto content = fs.contents(journalPath);
        return content && QByteArray::fromStdString(*content).trimmed() != "null";
    }

    void readBoards(std::vector<Host> hosts = {office})
    {
        const auto run = started(store->refresh(std::move(hosts)));
        // A failed ASSERT leaves this helper and not the test that called it; the test goes on and
        // is still reported as failed.
        ASSERT_TRUE(finish(clock, run));
    }

    void load(const Host& host, const QString& projectId, const std::optional<QString>& taskId = std::nullopt)
    {
        const auto run = started(store->loadControl(host, projectId, taskId));
        ASSERT_TRUE(finish(clock, run));
    }

    void change(const QString& value, const std::optional<QString>& taskId = std::nullopt)
    {
        const auto run = started(store->change(office, u"p1"_s, taskId, value));
        ASSERT_TRUE(finish(clock, run));
    }

    void recover(std::vector<Host> hosts = {office})
    {
        const auto run = started(store->recoverPending(std::move(hosts)));
        ASSERT_TRUE(finish(clock, run));
    }

    // The project's weight can be changed: its board and control are read.
    void ready()
    {
        // The order matters: a board read that comes after the control read leaves the control
        // unusable until it is read again, which the "validating" case below relies on.
        readBoards();
        load(office, u"p1"_s);
        ASSERT_TRUE(store->control(office, u"p1"_s, std::nullopt));
    }
};

TEST_F(PortfolioCommands, AChangeIsJournaledThenSentOnceThenThePortfolioIsReadAgain)
{
    ready();
    // Optional, so that a command never sent can be told from one sent before it was journaled;
    // the comparison with true fails for both.
    std::optional<bool> journaledWhenSent;
    bool busyWhenSent = false;
    // Runs when the ledger receives the command, the one moment at which the journal must already
    // be written and the store busy. After the change both are back to normal.
    ledger[office].onExecute = [&] {
        journaledWhenSent = journalHolds();
        busyWhenSent = store->commandBusy();
        // What the computer holds after the change.
        ledger[office].work = board(u"p1"_s, 4);
        ledger[office].control = controlEnvelope(u"p1"_s, 4);
    };
    const int boardsBefore = ledger[office].workReads;

    change(u"4"_s);
    ASSERT_EQ(ledger[office].executes.size(), 1u);
    EXPECT_EQ(journaledWhenSent, true);
    EXPECT_TRUE(busyWhenSent);
    const QJsonObject sent = json(ledger[office].executes[0]);
    EXPECT_EQ(sent.value(u"operation").toString(), u"weight"_s);
    EXPECT_EQ(sent.value(u"weight").toInteger(), 4);
    // The weight from the control read by ready() goes along with the new one, 3 beside 4, so the
    // command states which value it was meant to replace.
    EXPECT_EQ(sent.value(u"expectedWeight").toInteger(), 3);
    EXPECT_FALSE(journalHolds());
    EXPECT_EQ(store->commandMessage(), confirmedSentence);
    EXPECT_FALSE(store->commandBusy());
    EXPECT_FALSE(store->recoveryNeeded());
    EXPECT_EQ(ledger[office].workReads, boardsBefore + 1);
    // The control is read again once the store is no longer busy.
    const auto held = store->control(office, u"p1"_s, std::nullopt);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->envelope.control.weight, 4);
    // One read by ready() and one after the change.
    EXPECT_EQ(ledger[office].controlReads, 2);
}

TEST_F(PortfolioCommands, TheOutcomeOfAChangeDecidesTheSentenceTheJournalAndTheNextRead)
{
    struct Case {
        const char* name;
        // executeFails is the error the caller sees, and applyFirst makes the computer carry out
        // the command before that error, as when a reply is lost on the way.
        std::optional<ClientError> executeFails;
        bool applyFirst;
        QString sentence;
        bool journaled;
        bool readAgain;
    };
    const std::vector<Case> cases{
        {"confirmed", std::nullopt, false, confirmedSentence, false, true},
        {"refused (409)", ClientError::http(409), false, refusedSentence, false, true},
        {"refused (403)", ClientError::http(403), false, refusedSentence, false, true},
        {"failed (500)", ClientError::http(500), false, uncertainSentence, true, false},
        {"applied, reply lost", ClientError::unavailable(), true, uncertainSentence, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The journal is emptied before the restart because a new store looks at it when it is
        // made; a command left by the case before would start this one with recovery needed.
        fs.putFile(journalPath, "null");
        restart();
        ledger[office] = ScriptedComputer{};
        ledger[office].executeFails = c.executeFails;
        ledger[office].applyFirst = c.applyFirst;
        ready();
        const int boardsBefore = ledger[office].workReads;

        change(u"5"_s);
        EXPECT_EQ(ledger[office].executes.size(), 1u);
        EXPECT_EQ(store->commandMessage(), c.sentence);
        EXPECT_EQ(journalHolds(), c.journaled);
        EXPECT_EQ(store->recoveryNeeded(), c.journaled);
        EXPECT_EQ(ledger[office].workReads > boardsBefore, c.readAgain);
        EXPECT_FALSE(store->commandBusy());
        // Looks at the raw map and not at control(), which may also refuse a held entry. A
        // confirmed change is left out because its control is read again and so is present.
        if (c.executeFails) {
            EXPECT_FALSE(store->controls().contains(DeskPortfolioStore::controlKey(office, u"p1"_s, std::nullopt)));
        }
    }
}

TEST_F(PortfolioCommands, AChangeThatCannotBeTrustedSendsNothing)
{
    struct Case {
        const char* name;
        // Takes the fixture by its base class, which works because its members are public; a test
        // body could reach protected ones only through its own derived type.
        std::function<void(PortfolioCommands&)> arrange;
    };
    const std::vector<Case> cases{
        {"no held read", [](PortfolioCommands& t) { t.readBoards(); }},
        {"held read older than 60 s", [](PortfolioCommands& t) { t.ready(); t.clock.advance(61s); }},
        {"work read failed", [](PortfolioCommands& t) {
             t.ready();
             t.ledger[office].work = Unexpected{ClientError::unavailable()};
             t.readBoards();
         }},
        {"validating", [](PortfolioCommands& t) { t.ready(); t.readBoards(); }},
        {"computer re-addressed", [](PortfolioCommands& t) {
             t.ready();
             // The change below still names the computer by its old address, which no longer
             // matches the one the store follows.
             t.store->syncHosts({Host{office.id, office.name, u"https://elsewhere.example"_s}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ledger[office] = ScriptedComputer{};
        c.arrange(*this);
        change(u"4"_s);
        EXPECT_EQ(store->commandMessage(), staleSentence);
        EXPECT_TRUE(ledger[office].executes.empty());
        EXPECT_FALSE(journalHolds());
        EXPECT_FALSE(store->commandBusy());
    }
}

TEST_F(PortfolioCommands, OneCommandAtATime)
{
    ready();
    load(office, u"p1"_s);
    const auto first = started(store->change(office, u"p1"_s, std::nullopt, u"4"_s));
    // Lets the command start without moving the clock, so it stays in flight for the checks that
    // follow.
    clock.settle();
    ASSERT_TRUE(store->commandBusy());

    // While it runs, no other change, no recovery (not even of the computers) and no control read.
    const auto second = started(store->change(office, u"p1"_s, std::nullopt, u"2"_s));
    EXPECT_TRUE(second->done);
    // The refused second change replaces the message while the first still runs; the first one's
    // own sentence comes back at the end.
    EXPECT_EQ(store->commandMessage(), staleSentence);
    // Given the studio alone on purpose: a recovery that ran would drop the office's readings as
    // unpaired, so finding its board still there shows that the call did nothing.
    const auto recovery = started(store->recoverPending({studio}));
    EXPECT_TRUE(recovery->done);
    EXPECT_TRUE(store->snapshot().work.contains(office.id));
    const int controlReads = ledger[office].controlReads;
    const auto read = started(store->loadControl(office, u"p1"_s, std::nullopt));
    EXPECT_TRUE(read->done);

    ASSERT_TRUE(finish(clock, first));
    EXPECT_EQ(ledger[office].executes.size(), 1u);
    EXPECT_TRUE(ledger[office].receipts.empty());
    EXPECT_EQ(ledger[office].controlReads, controlReads + 1);  // the change's own read afterwards
    EXPECT_EQ(store->commandMessage(), confirmedSentence);
}

TEST_F(PortfolioCommands, AControlReadInFlightWhenAChangeIsSentIsDropped)
{
    ready();
    ledger[office].controlTakes = 5s;
    // A weight unlike the one already held, for the slow read to bring back after the change was
    // sent.
    ledger[office].control = controlEnvelope(u"p1"_s, 2);
    const auto read = started(store->loadControl(office, u"p1"_s, std::nullopt));
    clock.settle();
    // A failure of this kind is followed by no new control read and drops the held control, so an
    // entry found at the end could only have come from the slow read.
    ledger[office].executeFails = ClientError::http(500);
    change(u"4"_s);
    ASSERT_TRUE(finish(clock, read));
    EXPECT_FALSE(store->controls().contains(DeskPortfolioStore::controlKey(office, u"p1"_s, std::nullopt)));
}

TEST(PortfolioRecoveryNeeded, FollowsTheJournalAtCreation)
{
    VirtualClock clock;
    ScriptedLedger ledger(clock);
    DeskPortfolioPending saved;
    saved.host = office;
    saved.operationId = QUuid::createUuid();
    saved.operation = u"weight"_s;
    saved.projectId = u"p1"_s;
    saved.weight = 4;
    saved.body = "{}";

    struct Case {
        const char* name;
        std::shared_ptr<MemoryJournal> journal;
        bool needed;
    };
    auto empty = std::make_shared<MemoryJournal>();
    auto holding = std::make_shared<MemoryJournal>();
    holding->saved = saved;
    auto unreadable = std::make_shared<MemoryJournal>();
    // A journal that cannot be read may hold a command, so it counts as needing recovery, while
    // having no journal at all does not.
    unreadable->loadFails = true;
    const std::vector<Case> cases{
        {"no journal", nullptr, false},
        {"empty", empty, false},
        {"a saved command", holding, true},
        {"unreadable", unreadable, true},
    };
    for (const Case& c : cases) {
        const DeskPortfolioStore store(clock.wall(), c.journal, ledger.factory());
        EXPECT_EQ(store.recoveryNeeded(), c.needed) << c.name;
        EXPECT_FALSE(store.commandBusy()) << c.name;
    }
    // Making a store looks at the journal and contacts no computer.
    EXPECT_EQ(ledger.clientsMade(), 0);
}

TEST_F(PortfolioCommands, AfterARestartRecoveryConfirmsOrSendsTheSameCommandOnce)
{
    struct Case {
        const char* name;
        bool appliedBeforeTheCrash;
        // Includes the send before the restart: 1 means that recovery sent nothing, 2 that it sent
        // the command once more.
        int executes;  // in all
    };
    const std::vector<Case> cases{
        {"the computer holds its receipt", true, 1},
        {"the computer never saw it", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.putFile(journalPath, "null");
        restart();
        ledger[office] = ScriptedComputer{};
        // The store sees the same error in both cases and cannot tell them apart; whether the
        // computer applied the command shows only when recovery asks for its receipt.
        ledger[office].executeFails = ClientError::unavailable();
        ledger[office].applyFirst = c.appliedBeforeTheCrash;
        ready();
        change(u"4"_s);
        ASSERT_TRUE(journalHolds());

        restart();
        EXPECT_TRUE(store->recoveryNeeded());
        ledger[office].executeFails.reset();
        readBoards();
        recover();
        EXPECT_EQ(ledger[office].receipts.size(), 1u);
        ASSERT_EQ(ledger[office].executes.size(), static_cast<std::size_t>(c.executes));
        // The second send and the receipt request carry the same bytes as the first send. A body
        // built anew could be taken for a different change and applied twice.
        EXPECT_EQ(ledger[office].executes.back(), ledger[office].executes.front());
        EXPECT_EQ(ledger[office].receipts.front(), ledger[office].executes.front());
        EXPECT_FALSE(journalHolds());
        EXPECT_FALSE(store->recoveryNeeded());
        EXPECT_EQ(store->commandMessage(), recoveredSentence);
        EXPECT_FALSE(store->commandBusy());
        // The saved command's control is read again.
        EXPECT_TRUE(store->control(office, u"p1"_s, std::nullopt));
    }
}

TEST_F(PortfolioCommands, RecoveryLeavesWhatItCannotSettle)
{
    ready();
    ledger[office].executeFails = ClientError::http(500);
    change(u"4"_s);
    ASSERT_TRUE(journalHolds());
    ledger[office].executeFails.reset();

    // Paired again at another address: the store follows the computers, and nothing is sent.
    ASSERT_TRUE(store->snapshot().work.contains(office.id));
    // Same id and name, but the saved command belongs to the old address, so not even its receipt
    // is asked for at the new one.
    recover({Host{office.id, office.name, u"https://elsewhere.example"_s}});
    EXPECT_FALSE(store->snapshot().work.contains(office.id));
    EXPECT_EQ(store->commandMessage(), unpairedSentence);
    EXPECT_TRUE(store->recoveryNeeded());
    EXPECT_TRUE(ledger[office].receipts.empty());

    // The receipt cannot be read: the command stays.
    ledger[office].receiptFails = ClientError::http(502);
    recover();
    EXPECT_EQ(store->commandMessage(), uncertainSentence);
    EXPECT_TRUE(store->recoveryNeeded());
    EXPECT_TRUE(journalHolds());
    EXPECT_EQ(ledger[office].executes.size(), 1u);
}

TEST_F(PortfolioCommands, RecoveryOfAnEmptyJournalOnlyClearsTheFlag)
{
    ready();
    // A refusal clears the journal, which leaves recovery with nothing to settle and the refusal's
    // sentence in place.
    ledger[office].executeFails = ClientError::http(409);
    change(u"4"_s);
    ASSERT_EQ(store->commandMessage(), refusedSentence);
    recover();
    EXPECT_FALSE(store->recoveryNeeded());
    EXPECT_EQ(store->commandMessage(), refusedSentence);
    EXPECT_TRUE(ledger[office].receipts.empty());
}

TEST(PortfolioRecovery, AnUnreadableJournalIsReportedAndKeepsTheEditorsDisabled)
{
    VirtualClock clock;
    ScriptedLedger ledger(clock);
    auto journal = std::make_shared<MemoryJournal>();
    journal->loadFails = true;
    DeskPortfolioStore store(clock.wall(), journal, ledger.factory());
    const auto run = started(store.recoverPending({office}));
    ASSERT_TRUE(finish(clock, run));
    // The flag stays up after the run has finished, because a failed load does not show that the
    // journal is empty.
    EXPECT_TRUE(store.recoveryNeeded());
    EXPECT_EQ(store.commandMessage(), uncertainSentence);
    EXPECT_FALSE(store.commandBusy());

    // Readable and empty again: the flag clears and the sentence stays.
    journal->loadFails = false;
    const auto again = started(store.recoverPending({office}));
    ASSERT_TRUE(finish(clock, again));
    EXPECT_FALSE(store.recoveryNeeded());
    EXPECT_EQ(store.commandMessage(), uncertainSentence);
}

} // namespace
} // namespace pelorin::portfolio_store_test::commands
