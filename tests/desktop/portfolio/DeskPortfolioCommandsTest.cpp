/*
 * Drives the desk's commands for changing a project's weight or a task's priority against an
 * in-memory file system and a fake computer, and checks what is saved, what is sent and which
 * error comes back. A change goes through a fixed path: the control reading and value are checked,
 * the command is written to the journal, its bytes are sent, and the journal is cleared once the
 * outcome is known. If the outcome is not known the command stays, blocks further changes and is
 * settled later by recovery, which asks for a receipt before it sends anything. The fixture holds
 * the files, the ledger and the clock, so a test can kill the desk and start it again over the
 * same state. Tests that loop over cases must put back the journal or the ledger themselves where
 * an earlier case could leak into the next.
 */
#include "PortfolioCommandsTestSupport.h"

#include "base/FaultPoints.h"

#include <QJsonDocument>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using Error = DeskPortfolioCommandError;
using ClientError = DeskPortfolioClientError;
using test::Ledger;
using test::commandError;
using test::failureAs;
using test::settled;
using test::commandsStudioHost;

// The journal is built from this folder, while tests plant and read the file through the full path
// below, so the two constants have to agree with the name the journal gives its file.
constexpr auto stateFolder = "/home/owner/.local/share/VantraDesktop";
constexpr auto journalPath = "/home/owner/.local/share/VantraDesktop/PortfolioPending.json";

// Bytes that do not parse give an empty object, so a broken body shows up as failed value checks
// rather than as a crash.
QJsonObject bodyOf(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// Sorted so that a test can compare the whole key list in alphabetical order; a comparison of the
// full list also fails on an extra key, which lookups of single values would miss.
QStringList keysOf(const QByteArray& bytes)
{
    QStringList keys = bodyOf(bytes).keys();
    keys.sort();
    return keys;
}

// One desk over a file system in memory and one computer's ledger. A restart keeps what the file
// system flushed and what the computer holds.
class CommandsTest : public ::testing::Test {
protected:
    CommandsTest() { freshStart(); }

    // Builds a new journal and new commands over the files and ledger that are already there. The
    // clock lambda reads the member at the time of the call, so a test that moves the fixture's
    // time moves the desk's clock too.
    void start()
    {
        journal = std::make_shared<DeskPortfolioPendingFile>(
            DeskPortfolioPendingFile::inStateFolder(QString::fromLatin1(stateFolder), files.get()));
        commands = std::make_unique<DeskPortfolioCommands>(journal, test::factoryOver(ledger), [this] { return now; });
    }

    // The process dies: only what was flushed stays, and the desk starts again over it.
    void restart()
    {
        // The commands go before the crash, so the old desk is gone when unflushed writes are
        // dropped. The fault points are reset before the new start, so an armed point does not
        // stop the recovery that follows; a test has to read crashedAt() before it calls this.
        commands.reset();
        fs().crash();
        FaultPoints::reset();
        start();
    }

    // Made by hand instead of through control(), so the ledger's call list holds only what the
    // change itself asked for. An age of 61s, for example, puts the receipt time 61 seconds before
    // the fixture's clock.
    DeskPortfolioControlRead reading(std::optional<QString> taskId, std::chrono::seconds age = 0s) const
    {
        return DeskPortfolioControlRead{commandsStudioHost(), QStringLiteral("p1"), taskId,
                                        test::controlEnvelope(QStringLiteral("p1"), taskId), now - age};
    }

    // Passes a fresh reading of the very target it changes, so a failure comes from what the test
    // set up and not from the reading. No task means a weight change; a task id means a priority
    // change.
    Expected<DeskPortfolioChanged, DeskPortfolioCommandFailure> change(std::optional<QString> taskId, QString value)
    {
        return settled(commands->change(commandsStudioHost(), QStringLiteral("p1"), taskId, value, reading(taskId)));
    }

    // Goes through the journal's own decoding, which lets tests compare whole commands. Where the
    // exact bytes matter they look at the file's contents instead.
    std::optional<DeskPortfolioPending> saved() const { return journal->load().value(); }

    // Writes the encoded command straight to the file and not through insert(), so tests can plant
    // forms that a change would not produce, and can replace whatever an earlier case left behind.
    void save(const DeskPortfolioPending& pending)
    {
        fs().putFile(journalPath, jsonText(DeskPortfolioJournalCoder{}.encode(pending)).toStdString());
    }

    // A desk that never ran, over an empty home folder.
    void freshStart()
    {
        // Only the parent folder exists afterwards, so the first save also has to create the state
        // folder. The ledger is left as it was: a test that needs a clean computer as well resets
        // it on its own.
        files = std::make_unique<InMemoryFileSystem>();
        files->putFolder("/home/owner/.local/share", 0700);
        start();
    }

    InMemoryFileSystem& fs() { return *files; }

    // Declared before the journal and the commands because the journal keeps a plain pointer into
    // it. Members are destroyed in reverse order, so the commands and the journal go before the
    // files they use.
    std::unique_ptr<InMemoryFileSystem> files;
    // Stands for the other computer, so it outlives a restart of the desk: a command carried out
    // before the crash can still be found afterwards.
    std::shared_ptr<Ledger> ledger = std::make_shared<Ledger>();
    // A fixed time, so ages are exact and the 60 and 61 second cases do not depend on how fast the
    // test runs.
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
    std::shared_ptr<DeskPortfolioPendingFile> journal;
    std::unique_ptr<DeskPortfolioCommands> commands;
};

// ---- control readings -------------------------------------------------------------------------

TEST_F(CommandsTest, AControlReadingIsStampedWithTheClockAndChecked)
{
    ledger->controlReply = test::controlEnvelope(QStringLiteral("p1"), QStringLiteral("t1"));
    const auto read = settled(commands->control(commandsStudioHost(), QStringLiteral("p1"), QStringLiteral("t1")));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->host, commandsStudioHost());
    EXPECT_EQ(read->taskId, QStringLiteral("t1"));
    // The envelope has to arrive unchanged; what the desk adds is the host, the ids it asked for
    // and the time of receipt.
    EXPECT_EQ(read->envelope, test::controlEnvelope(QStringLiteral("p1"), QStringLiteral("t1")));
    EXPECT_EQ(read->receivedAt, now);
    EXPECT_EQ(ledger->clientsFor, std::vector<Host>{commandsStudioHost()});

    // Each case starts from a good envelope for p1 and t1 and spoils one field, so the error can
    // be put down to that field alone.
    struct Case {
        const char* name;
        std::function<void(DeskPortfolioControlEnvelope&)> alter;
    };
    // The reply has to name the project and task that were asked for, and a task reading also
    // needs its priority revision, since a priority change sends it along. Weights 0 and 6 probe
    // both ends of the range.
    const Case unusable[] = {
        {"another project", [](auto& e) { e.control.projectId = QStringLiteral("p2"); }},
        {"no task", [](auto& e) { e.control.taskId.reset(); }},
        {"another task", [](auto& e) { e.control.taskId = QStringLiteral("t2"); }},
        {"weight 0", [](auto& e) { e.control.weight = 0; }},
        {"weight 6", [](auto& e) { e.control.weight = 6; }},
        {"a negative weight revision", [](auto& e) { e.control.weightRevision = -1; }},
        {"no priority revision", [](auto& e) { e.control.priorityRevision.reset(); }},
        {"a negative priority revision", [](auto& e) { e.control.priorityRevision = -1; }},
    };
    for (const Case& c : unusable) {
        SCOPED_TRACE(c.name);
        DeskPortfolioControlEnvelope envelope = test::controlEnvelope(QStringLiteral("p1"), QStringLiteral("t1"));
        c.alter(envelope);
        ledger->controlReply = envelope;
        EXPECT_EQ(commandError(settled(commands->control(commandsStudioHost(), QStringLiteral("p1"), QStringLiteral("t1")))),
                  Error::invalidResponse);
    }

    // A failed reading hands on the client's own error, status included. A change has a command to
    // account for, so there the same 403 turns into a refusal.
    ledger->controlReply = Unexpected{ClientError::http(403)};
    const auto refused = settled(commands->control(commandsStudioHost(), QStringLiteral("p1"), std::nullopt));
    ASSERT_FALSE(refused);
    EXPECT_EQ(failureAs<ClientError>(refused.error()), ClientError::http(403));
}

TEST_F(CommandsTest, NothingIsAskedOfTheSampleComputerOrForAnUnusableId)
{
    // A usable reply is ready, so an error here comes from the check of the request and not from a
    // missing answer.
    ledger->controlReply = test::controlEnvelope(QStringLiteral("p1"), std::nullopt);
    struct Case {
        const char* name;
        Host host;
        QString projectId;
        std::optional<QString> taskId;
    };
    // A task id that is present but empty is an unusable id, not a reading without a task. The
    // limit counts UTF-8 bytes, so 257 letters are one too many. Invisible characters are turned
    // away, as is a lone surrogate, which has no valid UTF-8 form.
    const Case cases[] = {
        {"the sample computer", Host::demo(), QStringLiteral("p1"), std::nullopt},
        {"an empty project id", commandsStudioHost(), QString(), std::nullopt},
        {"an empty task id", commandsStudioHost(), QStringLiteral("p1"), QString()},
        {"257 bytes", commandsStudioHost(), QString(257, u'a'), std::nullopt},
        {"a line break", commandsStudioHost(), QStringLiteral("p\n1"), std::nullopt},
        {"a zero-width space in the task", commandsStudioHost(), QStringLiteral("p1"), QStringLiteral("t\u200B1")},
        {"a soft hyphen", commandsStudioHost(), QStringLiteral("p\u00AD1"), std::nullopt},
        {"half a character", commandsStudioHost(), QString(QChar(0xD800)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(commandError(settled(commands->control(c.host, c.projectId, c.taskId))), Error::unavailable);
    }
    // Looked at after the whole loop, so a single request from any of the cases would show.
    EXPECT_TRUE(ledger->calls.empty());

    // 128 two-byte characters are 256 bytes: still an id.
    const QString longest(128, QChar(0xE9));
    ledger->controlReply = test::controlEnvelope(longest, std::nullopt);
    EXPECT_TRUE(settled(commands->control(commandsStudioHost(), longest, std::nullopt)));
    // The list was empty up to here, so the one entry belongs to the longest id.
    EXPECT_EQ(ledger->calls, std::vector<std::string>{"control"});
}

// ---- changes ----------------------------------------------------------------------------------

TEST_F(CommandsTest, AWeightChangeIsSavedBeforeItIsSentWithTheSavedBytesAndClearedByItsReceipt)
{
    // The journal is empty again by the time change() returns. The hook runs while the ledger
    // handles the request, which is the moment when the command has to be on file already.
    std::optional<DeskPortfolioPending> whileSent;
    ledger->onExecute = [&] { whileSent = saved(); };

    ASSERT_TRUE(change(std::nullopt, QStringLiteral("4")));

    ASSERT_EQ(ledger->executed.size(), 1u);
    ASSERT_TRUE(whileSent);
    const QByteArray& sent = ledger->executed[0];
    // The saved body is byte for byte what was sent. Recovery depends on this: it sends the stored
    // bytes again and does not build a new body.
    EXPECT_EQ(whileSent->body, sent);
    EXPECT_EQ(whileSent->host, commandsStudioHost());
    EXPECT_EQ(whileSent->operation, u"weight");
    EXPECT_EQ(whileSent->projectId, u"p1");
    EXPECT_EQ(whileSent->weight, 4);
    EXPECT_EQ(whileSent->taskId, std::nullopt);
    EXPECT_EQ(whileSent->priority, std::nullopt);

    EXPECT_EQ(keysOf(sent), (QStringList{"expectedRevision", "expectedWeight", "operation", "operationId",
                                         "projectId", "weight"}));
    const QJsonObject body = bodyOf(sent);
    EXPECT_EQ(body.value(u"operationId").toString(), whileSent->operationId.toString(QUuid::WithoutBraces));
    // The expected weight 2 and revision 7 come from the control reading, not from the caller.
    // They tell the computer which state the owner saw when asking for 4.
    EXPECT_EQ(body.value(u"expectedWeight").toInteger(), 2);
    EXPECT_EQ(body.value(u"expectedRevision").toInteger(), 7);
    EXPECT_EQ(body.value(u"weight").toInteger(), 4);

    EXPECT_EQ(saved(), std::nullopt);
    // Clearing writes a JSON null and keeps the file, so tests elsewhere put the same text in
    // place to get an empty journal.
    EXPECT_EQ(fs().contents(journalPath), "null");
    // A confirmed reply is enough: no receipt is looked up, and no control reading is fetched
    // because the caller brought one.
    EXPECT_EQ(ledger->calls, std::vector<std::string>{"execute"});
    EXPECT_EQ(ledger->clientsFor, std::vector<Host>{commandsStudioHost()});
}

TEST_F(CommandsTest, APriorityChangeNamesItsTaskAndTheValueItReplaces)
{
    std::optional<DeskPortfolioPending> whileSent;
    ledger->onExecute = [&] { whileSent = saved(); };

    ASSERT_TRUE(change(QStringLiteral("t1"), QStringLiteral("P0")));

    ASSERT_TRUE(whileSent);
    EXPECT_EQ(whileSent->taskId, QStringLiteral("t1"));
    EXPECT_EQ(whileSent->priority, QStringLiteral("P0"));
    EXPECT_EQ(whileSent->weight, std::nullopt);
    // The value keys differ from those of a weight command: priority and expectedPriority take the
    // place of the weights, and taskId is added.
    EXPECT_EQ(keysOf(ledger->executed.at(0)), (QStringList{"expectedPriority", "expectedRevision", "operation",
                                                           "operationId", "priority", "projectId", "taskId"}));
    const QJsonObject body = bodyOf(ledger->executed[0]);
    EXPECT_EQ(body.value(u"expectedPriority").toString(), u"P2");
    // Revision 3, where the weight command carried 7: the two values are counted separately, and a
    // priority change has to send the priority's own revision.
    EXPECT_EQ(body.value(u"expectedRevision").toInteger(), 3);
    EXPECT_EQ(body.value(u"priority").toString(), u"P0");
    EXPECT_EQ(saved(), std::nullopt);
}

TEST_F(CommandsTest, AChangeIsCheckedBeforeAnythingIsSavedOrSent)
{
    struct Case {
        const char* name;
        std::optional<QString> taskId;
        QString value;
        std::function<void(DeskPortfolioControlRead&, Host&)> alter;
        // The same value is compared with the result of commandError(), which is empty for a
        // success.
        std::optional<Error> expected;  // none: goes through
    };
    const auto nothing = [](DeskPortfolioControlRead&, Host&) {};
    const QString task = QStringLiteral("t1");
    // Doubts about the reading give staleControl; a value that cannot be used or is not offered
    // gives unavailable. Age 60 s still passes, 61 s does not, and neither does a reading one
    // second ahead of the clock. The sample computer is set in both the reading and the target, so
    // a mismatch between them is not the reason. The reading's host has to match in its name too,
    // not only in its id.
    const Case cases[] = {
        {"a reading 60 s old", std::nullopt, "4", [](auto& r, Host&) { r.receivedAt -= 60s; }, std::nullopt},
        {"a reading 61 s old", std::nullopt, "4", [](auto& r, Host&) { r.receivedAt -= 61s; }, Error::staleControl},
        {"a reading from the future", std::nullopt, "4", [](auto& r, Host&) { r.receivedAt += 1s; },
         Error::staleControl},
        {"the sample computer", std::nullopt, "4",
         [](auto& r, Host& h) { h = r.host = Host::demo(); }, Error::staleControl},
        {"a reading of the computer under another name", std::nullopt, "4",
         [](auto& r, Host&) { r.host.name = QStringLiteral("Studio 2"); }, Error::staleControl},
        {"a reading of another task", task, "P0",
         [](auto& r, Host&) { r.envelope.control.taskId = QStringLiteral("t2"); }, Error::staleControl},
        {"a task reading without its revision", task, "P0",
         [](auto& r, Host&) { r.envelope.control.priorityRevision.reset(); }, Error::staleControl},
        {"+4", std::nullopt, "+4", nothing, std::nullopt},
        {"the weight it has", std::nullopt, "2", nothing, Error::unavailable},
        {"6", std::nullopt, "6", nothing, Error::unavailable},
        {"0", std::nullopt, "0", nothing, Error::unavailable},
        {"-3", std::nullopt, "-3", nothing, Error::unavailable},
        {"a word", std::nullopt, "four", nothing, Error::unavailable},
        {"a blank in front", std::nullopt, " 4", nothing, Error::unavailable},
        {"a sign alone", std::nullopt, "+", nothing, Error::unavailable},
        {"weights not offered", std::nullopt, "4",
         [](auto& r, Host&) { r.envelope.capabilities.weight = false; }, Error::unavailable},
        {"p0 in lower case", task, "p0", nothing, Error::unavailable},
        {"the priority it has", task, "P2", nothing, Error::unavailable},
        {"P4", task, "P4", nothing, Error::unavailable},
        {"no current priority", task, "P0",
         [](auto& r, Host&) { r.envelope.control.priority.reset(); }, Error::unavailable},
        {"a current priority of another kind", task, "P0",
         [](auto& r, Host&) { r.envelope.control.priority = QStringLiteral("urgent"); }, Error::unavailable},
        {"priorities not offered", task, "P0",
         [](auto& r, Host&) { r.envelope.capabilities.priority = false; }, Error::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the bodies are cleared, because the count below is per case. The journal needs no
        // reset: a rejected change never saves, and an accepted one is cleared by its receipt.
        ledger->executed.clear();
        DeskPortfolioControlRead read = reading(c.taskId);
        Host host = commandsStudioHost();
        // Runs after both objects are built, so a case can change the reading, the target or the
        // two together.
        c.alter(read, host);
        const auto result = settled(commands->change(host, QStringLiteral("p1"), c.taskId, c.value, read));
        EXPECT_EQ(commandError(result), c.expected);
        EXPECT_EQ(result.has_value(), !c.expected);
        EXPECT_EQ(ledger->executed.size(), c.expected ? 0u : 1u);
        EXPECT_EQ(saved(), std::nullopt);
        if (std::string(c.name) == "+4") {
            // The sign is accepted on input but the body carries the plain number 4.
            EXPECT_EQ(bodyOf(ledger->executed.at(0)).value(u"weight").toInteger(), 4);
        }
    }
}

TEST_F(CommandsTest, ASavedCommandBlocksEveryOtherChangeEvenTheSameOne)
{
    // An empty result means the insert worked. The command is placed without sending, as if an
    // earlier change had not been settled.
    ASSERT_EQ(journal->insert(test::weightCommand()), std::nullopt);
    const std::optional<std::string> before = fs().contents(journalPath);
    EXPECT_EQ(commandError(change(std::nullopt, QStringLiteral("4"))), Error::pendingOtherTarget);
    EXPECT_EQ(commandError(change(QStringLiteral("t1"), QStringLiteral("P0"))), Error::pendingOtherTarget);
    // A blocked change does not try to settle the saved command on the way; that is left to
    // recover(). The file's bytes stay as they were, too.
    EXPECT_TRUE(ledger->calls.empty());
    EXPECT_EQ(fs().contents(journalPath), before);
}

TEST_F(CommandsTest, ARefusalClearsTheCommandAndEveryOtherFailureKeepsIt)
{
    struct Case {
        ClientError failure;
        Error expected;
    };
    // The dividing line is whether the computer surely did not carry the command out. The five
    // statuses marked refused say so. 408 and 429 are also in the 400 range but leave the outcome
    // open, and a reply that was too large or could not be decoded may well follow a command that
    // was carried out.
    const Case cases[] = {
        {ClientError::http(400), Error::refused},   {ClientError::http(401), Error::refused},
        {ClientError::http(403), Error::refused},   {ClientError::http(404), Error::refused},
        {ClientError::http(409), Error::refused},   {ClientError::http(500), Error::uncertain},
        {ClientError::http(408), Error::uncertain}, {ClientError::http(429), Error::uncertain},
        {ClientError::unavailable(), Error::uncertain}, {ClientError::decode(), Error::uncertain},
        {ClientError::tooLarge(), Error::uncertain},    {ClientError::cancelled(), Error::uncertain},
    };
    for (const Case& c : cases) {
        // Failures without an HTTP status have 0 there, so the trace shows the number of their
        // kind instead.
        SCOPED_TRACE(c.failure.status != 0 ? std::to_string(c.failure.status)
                                           : std::to_string(static_cast<int>(c.failure.kind)));
        // An uncertain case leaves its command behind, which would block the next case with
        // pendingOtherTarget before anything was sent.
        fs().putFile(journalPath, "null");
        ledger->executed.clear();
        ledger->executeFailure = c.failure;

        EXPECT_EQ(commandError(change(QStringLiteral("t1"), QStringLiteral("P1"))), c.expected);
        ASSERT_EQ(ledger->executed.size(), 1u);
        if (c.expected == Error::refused) {
            EXPECT_EQ(fs().contents(journalPath), "null");
            continue;
        }
        const auto kept = saved();
        ASSERT_TRUE(kept);
        // The bytes that were sent are the ones kept, so a later recovery asks about this very
        // command.
        EXPECT_EQ(kept->body, ledger->executed[0]);
        // The second change aims at the project's weight, not at the task, and is still held back.
        // The count of one body afterwards shows that it was not sent.
        EXPECT_EQ(commandError(change(std::nullopt, QStringLiteral("5"))), Error::pendingOtherTarget);
        EXPECT_EQ(ledger->executed.size(), 1u);
    }
}

TEST_F(CommandsTest, AnExecuteReplyThatDoesNotConfirmTheCommandKeepsIt)
{
    struct Case {
        const char* name;
        bool priority;
        std::function<void(DeskPortfolioExecuteEnvelope&)> alter;
        bool confirmed;
    };
    // Sets the digest of the reply and of the receipt together, so the two agree and only the
    // digest's own form or value is tested. The inner lambda copies the text because it is called
    // after this one has returned.
    const auto bothDigests = [](QString digest) {
        return [digest](DeskPortfolioExecuteEnvelope& e) { e.result.digest = e.result.receipt.digest = digest; };
    };
    const QString hex = QString::fromLatin1(Ledger::digest);
    // A reply confirms only if its operation id, operation, project, task, new value, revision and
    // digest all fit the command. Digests compare without regard to case but need exactly 64 hex
    // digits. The value's kind counts as well: the priority text 4 does not confirm a weight of 4.
    const Case cases[] = {
        {"the digest in upper case", false, bothDigests(hex.toUpper()), true},
        {"another operation", false, [](auto& e) { e.result.receipt.operation = QStringLiteral("priority"); }, false},
        {"63 hex digits", false, bothDigests(hex.chopped(1)), false},
        {"65 hex digits", false, bothDigests(hex + u'0'), false},
        {"a digit that is not hex", false, bothDigests(hex.chopped(1) + u'g'), false},
        {"the reply's digest not the receipt's", false,
         [](auto& e) { e.result.digest = QString(64, u'0'); }, false},
        {"the old weight", false, [](auto& e) { e.result.receipt.value = DeskPortfolioReceiptValue::weight(2); }, false},
        {"a priority for a weight", false,
         [](auto& e) { e.result.receipt.value = DeskPortfolioReceiptValue::priority(QStringLiteral("4")); }, false},
        {"the old priority", true,
         [](auto& e) { e.result.receipt.value = DeskPortfolioReceiptValue::priority(QStringLiteral("P2")); }, false},
        {"another project", false, [](auto& e) { e.result.receipt.projectId = QStringLiteral("p2"); }, false},
        {"a task on a weight", false, [](auto& e) { e.result.receipt.taskId = QStringLiteral("t1"); }, false},
        {"another task", true, [](auto& e) { e.result.receipt.taskId = QStringLiteral("t2"); }, false},
        {"a negative revision", false, [](auto& e) { e.result.receipt.revision = -1; }, false},
        {"another command's reply", false, [](auto& e) { e.result.operationId = QUuid::createUuid(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unconfirmed cases keep their command, so the journal is emptied before each one.
        fs().putFile(journalPath, "null");
        ledger->alterExecute = c.alter;
        const auto result = c.priority ? change(QStringLiteral("t1"), QStringLiteral("P0"))
                                       : change(std::nullopt, QStringLiteral("4"));
        // A reply that does not fit counts like a lost one. The computer may have acted, so the
        // command stays and the error is uncertain, not refused.
        EXPECT_EQ(commandError(result), c.confirmed ? std::nullopt : std::optional(Error::uncertain));
        EXPECT_EQ(saved().has_value(), !c.confirmed);
    }
}

TEST_F(CommandsTest, AJournalThatCannotTakeTheCommandSendsNothing)
{
    struct Case {
        const char* name;
        std::function<void(InMemoryFileSystem&)> prepare;
        FileError::Code expected;
    };
    const Case cases[] = {
        {"a failed rename", [](InMemoryFileSystem& disk) { disk.failCall("rename", EIO); }, FileError::Code::system},
        {"a linked folder",
         [](InMemoryFileSystem& disk) {
             // The state folder becomes a link to a folder elsewhere. The journal has to report
             // this and not write through the link.
             disk.putFolder("/elsewhere");
             disk.putSymlink(stateFolder, "/elsewhere");
         },
         FileError::Code::fileReadCorruptFile},
        {"a folder where the journal goes",
         [](InMemoryFileSystem& disk) { disk.putFolder(journalPath); }, FileError::Code::fileReadCorruptFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages the file system in its own way, so each gets a new one, and the damage
        // is done before the first write.
        freshStart();
        c.prepare(fs());
        const auto result = change(std::nullopt, QStringLiteral("4"));
        ASSERT_FALSE(result);
        // The file error reaches the caller as it is, with its code, and is not turned into a
        // command error.
        ASSERT_TRUE(failureAs<FileError>(result.error()));
        EXPECT_EQ(failureAs<FileError>(result.error())->code, c.expected);
        // Its result is not checked, as it may differ from case to case. What counts is that no
        // half-written command turns up in the journal and gets sent now.
        settled(commands->recover({commandsStudioHost()}));
        EXPECT_TRUE(ledger->calls.empty());
        // Matters for the linked folder; in the other cases the folder does not exist and the list
        // is empty as well.
        EXPECT_EQ(fs().list("/elsewhere"), std::vector<std::string>{});
    }
}

// ---- crashes and recovery ---------------------------------------------------------------------

TEST_F(CommandsTest, ACrashAfterTheSaveIsRecoveredBySendingTheSavedBytesOnce)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const FaultPoints::Scope scope;
    FaultPoints::arm("portfolio-command.saved");
    // The result is ignored because the run ends at the armed point; crashedAt() tells whether it
    // was reached. The empty call list then places that point after the save and before the send.
    change(std::nullopt, QStringLiteral("4"));
    EXPECT_EQ(FaultPoints::crashedAt(), "portfolio-command.saved");
    EXPECT_TRUE(ledger->calls.empty());

    restart();
    // Read before recovery, which clears the journal and would leave nothing to compare with.
    const auto pending = saved();
    ASSERT_TRUE(pending);
    const auto recovered = settled(commands->recover({commandsStudioHost()}));
    ASSERT_TRUE(recovered);
    EXPECT_EQ(*recovered, pending);
    // The receipt comes first, because after a crash the desk cannot know whether the command had
    // already been sent. Only when the computer does not hold it is it sent, and both requests
    // carry the saved bytes.
    EXPECT_EQ(ledger->calls, (std::vector<std::string>{"receipt", "execute"}));
    EXPECT_EQ(ledger->receipted, std::vector<QByteArray>{pending->body});
    EXPECT_EQ(ledger->executed, std::vector<QByteArray>{pending->body});
    EXPECT_EQ(saved(), std::nullopt);
}

TEST_F(CommandsTest, ACrashAfterTheSendOrInsideTheClearIsSettledByTheReceiptAlone)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    // The occurrence says at which passing of the point the run stops, needed because saving and
    // clearing go through the same file steps.
    struct Case {
        const char* point;
        int occurrence;
    };
    // The clear's is the second rename of the journal: the save made the first.
    const Case cases[] = {{"portfolio-command.sent", 1}, {"atomic.renamed", 2}, {"atomic.folder-synced", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        freshStart();
        *ledger = Ledger();
        const FaultPoints::Scope scope;
        FaultPoints::arm(c.point, c.occurrence);
        change(QStringLiteral("t1"), QStringLiteral("P3"));
        EXPECT_EQ(FaultPoints::crashedAt(), c.point);
        // In each of these cases the command had reached the computer before the crash, so the
        // ledger holds its receipt.
        ASSERT_EQ(ledger->executed.size(), 1u);

        restart();
        const auto pending = saved();
        if (std::string(c.point) == "atomic.folder-synced") {
            // The clear was flushed before the crash; nothing is left to settle.
            EXPECT_EQ(pending, std::nullopt);
            continue;
        }
        // With atomic.renamed the clear had replaced the file but not flushed the folder, so the
        // crash brings the saved command back.
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->body, ledger->executed[0]);
        const auto recovered = settled(commands->recover({commandsStudioHost()}));
        ASSERT_TRUE(recovered);
        EXPECT_EQ(*recovered, pending);
        // One execute from before the crash and one receipt after it: a command found on the
        // computer is not sent a second time.
        EXPECT_EQ(ledger->calls, (std::vector<std::string>{"execute", "receipt"}));
        EXPECT_EQ(ledger->receipted, ledger->executed);
        EXPECT_EQ(saved(), std::nullopt);
    }
}

TEST_F(CommandsTest, RecoveryOfAnEmptyJournalAsksNothing)
{
    const auto recovered = settled(commands->recover({commandsStudioHost()}));
    ASSERT_TRUE(recovered);
    EXPECT_EQ(*recovered, std::nullopt);
    // Not even a client is made, which is a stricter check than an empty call list.
    EXPECT_TRUE(ledger->clientsFor.empty());
}

TEST_F(CommandsTest, RecoveryLooksTheCommandUpOnlyAtTheAddressItWasMadeFor)
{
    const DeskPortfolioPending pending = test::weightCommand();
    Host moved = commandsStudioHost();
    // Keeps the id and changes the address. The command was meant for the computer at the old
    // address, so a matching id is not enough.
    moved.baseURL = QStringLiteral("https://studio.other.example:8443");
    Host renamed = commandsStudioHost();
    renamed.name = QStringLiteral("Studio upstairs");
    Host padded = commandsStudioHost();
    // Blanks around the address and a slash at its end do not make it another address.
    padded.baseURL = QStringLiteral(" https://studio.example:8443/\n");
    Host sample = Host::demo();
    // Gets the saved command's id, so it is not passed over merely because the id differs.
    sample.id = commandsStudioHost().id;

    struct Case {
        const char* name;
        std::vector<Host> hosts;
        std::optional<Host> usedFor;  // none: nothing is sent
    };
    // Exactly one computer has to match by id and address. Two with the same id are ambiguous,
    // even though both have the right address. A new name does not matter here, unlike in the
    // reading given to change().
    const Case cases[] = {
        {"no computers", {}, std::nullopt},
        {"paired again at another address", {moved}, std::nullopt},
        {"two computers with its id", {commandsStudioHost(), renamed}, std::nullopt},
        {"the sample computer's address", {sample}, std::nullopt},
        {"renamed", {renamed}, renamed},
        {"the address with blanks and a slash", {padded}, padded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save(pending);
        *ledger = Ledger();
        // The computer holds a receipt that would settle the command, so a failure can only come
        // from the choice of computer.
        ledger->held.emplace(pending.operationId, Ledger::receiptFor(pending.body));
        const auto recovered = settled(commands->recover(c.hosts));
        if (!c.usedFor) {
            EXPECT_EQ(commandError(recovered), Error::uncertain);
            EXPECT_TRUE(ledger->clientsFor.empty());
            EXPECT_EQ(saved(), pending);
        } else {
            EXPECT_TRUE(recovered);
            // The client is made for the computer as it is listed now, with its new name or padded
            // address, not for the copy stored with the command.
            EXPECT_EQ(ledger->clientsFor, std::vector<Host>{*c.usedFor});
            EXPECT_EQ(saved(), std::nullopt);
        }
    }

    *ledger = Ledger();
    DeskPortfolioPending insecure = pending;
    // The saved address and the present one are both plain http and equal to each other, so it is
    // the scheme and not a mismatch that keeps the command from being looked up.
    insecure.host.baseURL = QStringLiteral("http://studio.example:8443");
    save(insecure);
    Host insecureNow = commandsStudioHost();
    insecureNow.baseURL = insecure.host.baseURL;
    EXPECT_EQ(commandError(settled(commands->recover({insecureNow}))), Error::uncertain);
    EXPECT_TRUE(ledger->calls.empty());
}

TEST_F(CommandsTest, ASavedCommandOfAnotherFormIsNeitherSentNorRemoved)
{
    struct Case {
        const char* name;
        std::function<void(DeskPortfolioPending&)> alter;
        bool priority = false;
    };
    // Changes the body and leaves the saved fields beside it alone, so the two disagree wherever
    // an edit touches a value that is stored in both places.
    const auto editBody = [](std::function<void(QJsonObject&)> edit) {
        return [edit](DeskPortfolioPending& p) {
            QJsonObject body = QJsonDocument::fromJson(p.body).object();
            edit(body);
            p.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        };
    };
    // The body must have exactly the known keys, usable values and the same content as the saved
    // fields. The oversized body is filled with trailing blanks up to 4097 bytes, which JSON
    // allows, so only its length speaks against it.
    const Case cases[] = {
        {"an extra key", editBody([](QJsonObject& b) { b.insert(u"note", QStringLiteral("x")); })},
        {"another operation id in the body",
         editBody([](QJsonObject& b) { b.insert(u"operationId", QUuid::createUuid().toString(QUuid::WithoutBraces)); })},
        {"the operation id in upper case",
         editBody([](QJsonObject& b) { b.insert(u"operationId", b.value(u"operationId").toString().toUpper()); })},
        {"another project in the body", editBody([](QJsonObject& b) { b.insert(u"projectId", QStringLiteral("p2")); })},
        {"a negative revision", editBody([](QJsonObject& b) { b.insert(u"expectedRevision", -1); })},
        {"an expected weight of 6", editBody([](QJsonObject& b) { b.insert(u"expectedWeight", 6); })},
        {"a weight that is not the saved one", editBody([](QJsonObject& b) { b.insert(u"weight", 5); })},
        {"a weight command with a saved priority", [](auto& p) { p.priority = QStringLiteral("P1"); }},
        {"a saved weight of 9 in both", [](auto& p) {
             // Set in the field and in the body alike. The two agree, so this case shows that
             // agreement alone is not enough and the range is checked too.
             p.weight = 9;
             QJsonObject body = QJsonDocument::fromJson(p.body).object();
             body.insert(u"weight", 9);
             p.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
         }},
        {"a body that is not JSON", [](auto& p) { p.body = "{\"operation\":"; }},
        {"a body over 4096 bytes", [](auto& p) { p.body += QByteArray(4097 - p.body.size(), ' '); }},
        {"an unusable project id", [](auto& p) { p.projectId = QStringLiteral("p\x01"); }},
        {"another operation", [](auto& p) {
             // Again changed in both places, so the operation is turned down because it is not a
             // known one and not because the copies differ.
             p.operation = QStringLiteral("archive");
             QJsonObject body = QJsonDocument::fromJson(p.body).object();
             body.insert(u"operation", QStringLiteral("archive"));
             p.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
         }},
        {"a priority the body does not carry",
         [](auto& p) { p.priority = QStringLiteral("P1"); }, true},
        {"an expected priority of another kind",
         editBody([](QJsonObject& b) { b.insert(u"expectedPriority", QStringLiteral("high")); }), true},
        {"a task the body does not carry", [](auto& p) { p.taskId = QStringLiteral("t9"); }, true},
        {"a priority command with a saved weight", [](auto& p) { p.weight = 3; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskPortfolioPending pending = c.priority ? test::priorityCommand() : test::weightCommand();
        c.alter(pending);
        save(pending);
        const std::optional<std::string> before = fs().contents(journalPath);
        // A different error from uncertain: the saved form itself cannot be used, whatever
        // computers are listed. The bytes are left untouched so that nothing about the command is
        // lost.
        EXPECT_EQ(commandError(settled(commands->recover({commandsStudioHost()}))), Error::unsupportedPendingState);
        EXPECT_TRUE(ledger->calls.empty());
        EXPECT_EQ(fs().contents(journalPath), before);
    }

    // The forms a change saves pass the same check.
    for (const DeskPortfolioPending& pending : {test::weightCommand(), test::priorityCommand()}) {
        // Guards against a check so strict that it would turn away the desk's own commands. It
        // also replaces the unusable command the last case left in the file.
        save(pending);
        EXPECT_TRUE(settled(commands->recover({commandsStudioHost()})));
    }
}

TEST_F(CommandsTest, AReceiptReplyThatSettlesNothingKeepsTheCommand)
{
    struct Case {
        const char* name;
        bool held;  // the computer carried the command out
        std::optional<ClientError> failure;
        std::function<void(DeskPortfolioReceiptEnvelope&)> alter;
    };
    const auto none = [](DeskPortfolioReceiptEnvelope&) {};
    const Case cases[] = {
        {"a failed request", true, ClientError::http(500), none},
        {"a refused request", true, ClientError::http(409), none},
        {"about another command", true, std::nullopt, [](auto& e) { e.result.operationId = QUuid::createUuid(); }},
        {"present without a receipt", true, std::nullopt, [](auto& e) { e.result.receipt.reset(); }},
        {"present without a digest", true, std::nullopt, [](auto& e) { e.result.digest.reset(); }},
        {"another digest", true, std::nullopt, [](auto& e) { e.result.digest = QString(64, u'0'); }},
        {"another value", true, std::nullopt,
         [](auto& e) { e.result.receipt->value = DeskPortfolioReceiptValue::weight(3); }},
        {"absent, then the execution not confirmed", false, std::nullopt, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeskPortfolioPending pending = test::weightCommand();
        save(pending);
        *ledger = Ledger();
        // Without this entry the computer answers that it does not hold the command, which is the
        // one case that goes on to the execution.
        if (c.held)
            ledger->held.emplace(pending.operationId, Ledger::receiptFor(pending.body));
        ledger->receiptFailure = c.failure;
        ledger->alterReceipt = c.alter;
        // Set for every case but used only when something is executed; the negative revision then
        // makes that reply unfit to confirm.
        ledger->alterExecute = [](auto& e) { e.result.receipt.revision = -1; };

        EXPECT_EQ(commandError(settled(commands->recover({commandsStudioHost()}))), Error::uncertain);
        EXPECT_EQ(saved(), pending);
        // A receipt reply that cannot be used must not lead to sending again, since the computer
        // may hold the command. Only a clear answer that it is absent allows the one execution.
        EXPECT_EQ(ledger->executed.size(), c.held ? 0u : 1u);
    }
}

TEST_F(CommandsTest, ACommandTheComputerNeverHeldAndNowRefusesIsCleared)
{
    const DeskPortfolioPending pending = test::priorityCommand();
    save(pending);
    // The ledger holds nothing, so the receipt is absent and recovery sends the saved bytes. The
    // 409 then answers the execution itself, and the command is cleared just as it is after a
    // refused change.
    ledger->executeFailure = ClientError::http(409);
    EXPECT_EQ(commandError(settled(commands->recover({commandsStudioHost()}))), Error::refused);
    EXPECT_EQ(ledger->executed, std::vector<QByteArray>{pending.body});
    EXPECT_EQ(fs().contents(journalPath), "null");
}

} // namespace
} // namespace pelorin
