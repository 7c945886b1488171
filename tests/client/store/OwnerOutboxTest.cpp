/*
 * Drives an owner outbox by hand, with a file system in memory below it and a scripted dispatch in
 * place of the gateway. A test stages a request, starts its send, which runs up to the dispatch,
 * and then answers that dispatch by index; the answer resumes the send, so its result can be
 * checked on the next line. Counters on the files show which steps write and which do not. The
 * crash table cuts the same path off after a chosen durable write and reads back what is left.
 */
#include "client/store/OwnerOutbox.h"

#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "client/models/UuidText.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/OwnerOutboxSamples.h"

#include <gtest/gtest.h>

namespace pelorin {

namespace {

using OutboxEntryState = OwnerOutboxEntry::State;
using test::ScriptedDispatch;

const QString outboxScope = QStringLiteral("host-1|main");

class OwnerOutboxTest : public ::testing::Test {
protected:
    // Starts over as a new run would: a fresh outbox and fresh counters on the same file system,
    // so what carries over is what was saved. The clock goes on from its last value.
    void rebuild()
    {
        outbox.reset();
        files = std::make_shared<test::CountingFiles>(fs);
        outbox = std::make_unique<OwnerOutbox>(files, [this] { return clock += 1.5; });
    }

    QString stage(const QString& text, QString id = test::upperUuid())
    {
        return outbox->stage(outboxScope, text, {}, std::nullopt, id).value();
    }

    // With the scope idle and a request still to send, the dispatch has been called by the time
    // this returns, and the request is found at dispatch.count() - 1. With a send already out in
    // the scope, no new call appears yet.
    std::shared_ptr<test::Outcome<std::optional<OwnerRequestReceipt>>> send(const QString& id)
    {
        return test::started(outbox->send(outboxScope, id, dispatch.dispatch()));
    }

    OwnerOutboxEntry entry(const QString& id)
    {
        for (const auto& e : outbox->entries(outboxScope)) {
            if (e.request.clientRequestId == id)
                return e;
        }
        ADD_FAILURE() << "no entry " << id.toStdString();
        return {};
    }

    // Stages a request, sends it and has the gateway accept it.
    QString accepted(bool forward)
    {
        const QString id = stage(QStringLiteral("request %1").arg(++staged));
        const auto sent = send(id);
        dispatch.accept(dispatch.count() - 1);
        EXPECT_TRUE(sent->done && sent->value && *sent->value);
        if (forward) {
            EXPECT_FALSE(outbox->markForwarded(outboxScope, id));
        }
        return id;
    }

    InMemoryFileSystem fs;
    std::shared_ptr<test::CountingFiles> files = std::make_shared<test::CountingFiles>(fs);
    // Each reading moves the clock by 1.5, so the first staged entry is dated 787000001.5. The
    // clock is declared before the outbox, whose lambda reads it through this.
    double clock = 787000000.0;
    std::unique_ptr<OwnerOutbox> outbox = std::make_unique<OwnerOutbox>(files, [this] { return clock += 1.5; });
    ScriptedDispatch dispatch;
    int staged = 0;
};

TEST_F(OwnerOutboxTest, ConstructionDoesNoInputOrOutput)
{
    // A folder with no permissions would make a stray access show up, and the log is cleared so
    // that the set-up is not counted.
    fs.putFolder("/state/owner-outbox", 0000);
    fs.clearCalls();
    rebuild();
    EXPECT_TRUE(fs.calls().empty());
    EXPECT_TRUE(outbox->documents().empty());
    EXPECT_TRUE(outbox->errors().empty());
    EXPECT_TRUE(outbox->active().empty());
    EXPECT_TRUE(outbox->entries(outboxScope).empty());
    EXPECT_EQ(files->loads, 0);
}

TEST_F(OwnerOutboxTest, DraftKeepsItsIdentifierUntilItsTextChanges)
{
    const auto first = outbox->composition(outboxScope, OwnerComposerKind::chat, QStringLiteral("hello")).value();
    EXPECT_TRUE(uuidFromText(first.id));
    EXPECT_EQ(first.id, first.id.toUpper());
    EXPECT_EQ(files->saves, 1);

    // The text passed to composition counts when there is no draft yet; here the stored hello
    // comes back instead of other.
    EXPECT_EQ(outbox->composition(outboxScope, OwnerComposerKind::chat, QStringLiteral("other")).value(), first);
    EXPECT_EQ(outbox->editComposition(outboxScope, OwnerComposerKind::chat, QStringLiteral("hello")).value(), first);
    EXPECT_EQ(files->saves, 1);

    // One more character makes it a new draft with a new identifier, so a request staged from the
    // old text can't be confused with it.
    const auto changed = outbox->editComposition(outboxScope, OwnerComposerKind::chat, QStringLiteral("hello!")).value();
    EXPECT_NE(changed.id, first.id);
    EXPECT_EQ(files->saves, 2);
    // The command draft is a draft of its own.
    EXPECT_NE(outbox->composition(outboxScope, OwnerComposerKind::command, QStringLiteral("hello!")).value().id, changed.id);

    EXPECT_EQ(outbox->editComposition(outboxScope, OwnerComposerKind::chat, QString(32769, QChar('x'))).error(),
              OwnerOutboxError::invalidPayload);
    // Creating the chat draft, editing it and creating the command draft wrote once each, which
    // makes 3; the refused edit of 32769 bytes wrote nothing.
    EXPECT_EQ(files->saves, 3);
}

TEST_F(OwnerOutboxTest, StagingIsIdempotentPerIdentifier)
{
    const QString id = stage(QStringLiteral("Caf\u00e9"));
    const int saves = files->saves;
    // The same request, its text canonically equal, is the same request: nothing is written.
    EXPECT_EQ(outbox->stage(outboxScope, QStringLiteral("Cafe\u0301"), {}, std::nullopt, id).value(), id);
    EXPECT_EQ(files->saves, saves);
    EXPECT_EQ(outbox->entries(outboxScope).size(), 1u);
    EXPECT_EQ(outbox->stage(outboxScope, QStringLiteral("Tea"), {}, std::nullopt, id).error(),
              OwnerOutboxError::invalidPayload);
    EXPECT_EQ(outbox->stage(outboxScope, QStringLiteral(" "), {}, std::nullopt, test::upperUuid()).error(),
              OwnerOutboxError::invalidPayload);
    EXPECT_EQ(files->saves, saves);
    const OwnerOutboxEntry saved = entry(id);
    EXPECT_EQ(saved.state, OutboxEntryState::saved);
    EXPECT_EQ(saved.createdAt, 787000001.5);
    EXPECT_EQ(saved.title(), QStringLiteral("Saved on this computer"));
}

TEST_F(OwnerOutboxTest, StagingTheChatDraftEmptiesItInTheSameWrite)
{
    const auto draft = outbox->composition(outboxScope, OwnerComposerKind::chat, QStringLiteral("Deploy")).value();
    EXPECT_EQ(outbox->stage(outboxScope, QStringLiteral("Deploy now"), {}, std::nullopt, draft.id).error(),
              OwnerOutboxError::invalidPayload);
    EXPECT_TRUE(outbox->entries(outboxScope).empty());

    const int saves = files->saves;
    EXPECT_EQ(outbox->stage(outboxScope, QStringLiteral("Deploy"), {}, std::nullopt, draft.id).value(), draft.id);
    // One save covers both the new entry and the emptied draft. With two, a crash between them
    // could leave the text both staged and still in the draft.
    EXPECT_EQ(files->saves, saves + 1);
    const auto emptied = outbox->composition(outboxScope, OwnerComposerKind::chat, QStringLiteral("fallback")).value();
    // The draft exists with empty text, so fallback is not used, and its new identifier leaves the
    // old one to the request.
    EXPECT_TRUE(emptied.text.isEmpty());
    EXPECT_NE(emptied.id, draft.id);
    // Staging the same draft again, as a double click would, gives the one request.
    EXPECT_EQ(outbox->stage(outboxScope, QStringLiteral("Deploy"), {}, std::nullopt, draft.id).value(), draft.id);
    EXPECT_EQ(outbox->entries(outboxScope).size(), 1u);
}

TEST_F(OwnerOutboxTest, PruningKeepsWhatIsNotDoneWithAndRefusesWhenFull)
{
    // 39 unconfirmed, then one accepted but not forwarded, one held, one forwarded, then the rest.
    std::vector<QString> ids;
    for (int i = 0; i < 39; ++i)
        ids.push_back(stage(QStringLiteral("old %1").arg(i)));
    const QString unforwarded = accepted(false);
    const QString held = accepted(true);
    const QString done = accepted(true);
    {
        // Entries 0 to 38 are the old ones, 39 is unforwarded, 40 is held and 41 is done. The
        // receipt of entry 40 is altered on a copy and saved past the outbox, so a rebuilt one has
        // to load it from the file.
        OwnerOutboxDocument document = outbox->documents().at(outboxScope);
        auto& receipt = *document.entries[40].receipt;
        receipt.tracking = QStringLiteral("uncertain");
        receipt.reason = QStringLiteral("predecessor_custody_unverified");
        ASSERT_FALSE(files->save(document));
        rebuild();
        outbox->load(outboxScope);
        ASSERT_TRUE(entry(held).heldAfterRestart());
    }
    while (outbox->entries(outboxScope).size() < 100)
        stage(QStringLiteral("filler %1").arg(outbox->entries(outboxScope).size()));

    // The outbox is full at 100, so this stage has to make room: entry 41, accepted, forwarded and
    // not held, goes, and the newest joins at the end, which leaves 100 again.
    const QString newest = stage(QStringLiteral("newest"));
    const auto after = outbox->entries(outboxScope);
    ASSERT_EQ(after.size(), 100u);
    EXPECT_EQ(after.back().request.clientRequestId, newest);
    EXPECT_TRUE(std::ranges::none_of(after, [&](const auto& e) { return e.request.clientRequestId == done; }));
    EXPECT_EQ(after[39].request.clientRequestId, unforwarded);
    EXPECT_EQ(after[40].request.clientRequestId, held);

    const int saves = files->saves;
    // Now no entry is done with, so the stage is refused without a write and nothing is dropped to
    // make room.
    EXPECT_EQ(outbox->stage(outboxScope, QStringLiteral("one more"), {}, std::nullopt, test::upperUuid()).error(),
              OwnerOutboxError::full);
    EXPECT_EQ(files->saves, saves);
    EXPECT_EQ(outbox->entries(outboxScope), after);
}

TEST_F(OwnerOutboxTest, SendStoresTheReceiptAndIsNeverRepeatedOnItsOwn)
{
    const QString id = stage(QStringLiteral("Ship it"));
    const auto sent = send(id);
    ASSERT_EQ(dispatch.count(), 1u);
    // Already unconfirmed while the gateway has not answered: if the program ended now, the file
    // would not claim that the request was never sent.
    EXPECT_EQ(entry(id).state, OutboxEntryState::unconfirmed);
    EXPECT_EQ(outbox->active(), std::set<QString>{outboxScope});
    const OwnerRequestReceipt receipt = dispatch.accept(0);
    ASSERT_TRUE(sent->done);
    EXPECT_EQ(*sent->value, receipt);
    EXPECT_EQ(entry(id).state, OutboxEntryState::accepted);
    EXPECT_EQ(entry(id).receipt, receipt);
    EXPECT_TRUE(outbox->active().empty());

    // Nothing to send: an accepted entry, an unknown one, a scope never loaded.
    for (const auto& [s, i] : std::vector<std::pair<QString, QString>>{
             {outboxScope, id}, {outboxScope, test::upperUuid()}, {QStringLiteral("never"), id}}) {
        const auto none = test::started(outbox->send(s, i, dispatch.dispatch()));
        EXPECT_TRUE(none->done && !*none->value);
    }
    EXPECT_EQ(dispatch.count(), 1u);
    EXPECT_TRUE(outbox->documents().count(QStringLiteral("never")) == 0);
}

TEST_F(OwnerOutboxTest, FailuresLeaveTheEntryUnconfirmedOrUpdateRequired)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedDispatch&, std::size_t)> answer;
        OutboxEntryState state;
        const char* title;
    };
    // A 404 is the one answer in the table that asks for an update. The others leave open whether
    // the request arrived, and even a reply marked as accepted stays unconfirmed without a usable
    // receipt.
    const std::vector<Case> cases{
        {"404", [](auto& d, auto i) { d.fail(i, RavlinAPIError::http(404, "")); }, OutboxEntryState::updateRequired,
         "Update needed on this computer"},
        {"500", [](auto& d, auto i) { d.fail(i, RavlinAPIError::http(500, "")); }, OutboxEntryState::unconfirmed,
         "Delivery unconfirmed"},
        {"transport", [](auto& d, auto i) { d.fail(i, RavlinAPIError::transport(TransportError{})); },
         OutboxEntryState::unconfirmed, "Delivery unconfirmed"},
        {"foreign receipt",
         [](auto& d, auto i) {
             auto receipt = test::receiptFor(d.request(i));
             receipt.clientRequestId = test::upperUuid();
             d.answer(i, receipt);
         },
         OutboxEntryState::unconfirmed, "Delivery unconfirmed"},
        {"refused receipt",
         [](auto& d, auto i) {
             d.answer(i, Unexpected{OwnerDispatchFailure{OwnerOutboxError::wrongReceipt, true}});
         },
         OutboxEntryState::unconfirmed, "Delivery unconfirmed"},
    };
    for (const Case& c : cases) {
        const QString id = stage(QString::fromUtf8(c.name));
        const auto sent = send(id);
        c.answer(dispatch, dispatch.count() - 1);
        ASSERT_TRUE(sent->done) << c.name;
        EXPECT_FALSE(*sent->value) << c.name;
        EXPECT_EQ(entry(id).state, c.state) << c.name;
        EXPECT_EQ(entry(id).title(), QString::fromUtf8(c.title)) << c.name;
        EXPECT_FALSE(entry(id).detail()) << c.name;
    }
    // Only an explicit send goes out again, with the stored request.
    const QString retried = outbox->entries(outboxScope).front().request.clientRequestId;
    // The front entry is the one from the 404 case, so this also shows that an entry waiting for
    // an update can be sent again.
    const std::size_t before = dispatch.count();
    const auto again = send(retried);
    ASSERT_EQ(dispatch.count(), before + 1);
    EXPECT_EQ(dispatch.request(before), entry(retried).request);
    dispatch.accept(before);
    EXPECT_EQ(entry(retried).state, OutboxEntryState::accepted);
}

TEST_F(OwnerOutboxTest, SendsOfOneScopeRunOneAfterAnother)
{
    const QString first = stage(QStringLiteral("first"));
    const QString second = stage(QStringLiteral("second"));
    const auto one = send(first);
    // The first send holds the scope at call 0. A second send of the same request ends without a
    // result, where another request queues up.
    const auto repeat = send(first);
    const auto two = send(second);
    // The repeat returns at once; the second waits for the first to end.
    EXPECT_TRUE(repeat->done && !*repeat->value);
    ASSERT_EQ(dispatch.count(), 1u);
    EXPECT_EQ(entry(second).state, OutboxEntryState::saved);

    // A stage made while the first is out is kept by what the first saves afterwards.
    const QString meanwhile = stage(QStringLiteral("meanwhile"));
    // Answering call 0 ends the first send and, before fail returns, lets the second one dispatch
    // as call 1. A failure releases the scope just as a success does.
    dispatch.fail(0, RavlinAPIError::http(503, ""));
    EXPECT_TRUE(one->done);
    ASSERT_EQ(dispatch.count(), 2u);
    EXPECT_EQ(dispatch.request(1).clientRequestId, second);
    EXPECT_EQ(outbox->active(), std::set<QString>{outboxScope});
    dispatch.accept(1);
    EXPECT_TRUE(two->done && *two->value);
    EXPECT_TRUE(outbox->active().empty());
    // The first send saves after this entry was staged, so it must work on the current document
    // and not on a copy taken before its dispatch.
    EXPECT_EQ(entry(meanwhile).state, OutboxEntryState::saved);
    EXPECT_EQ(entry(first).state, OutboxEntryState::unconfirmed);

    // Other scopes do not wait.
    const QString elsewhere =
        outbox->stage(QStringLiteral("host-2|main"), QStringLiteral("x"), {}, std::nullopt, test::upperUuid()).value();
    const QString third = stage(QStringLiteral("third"));
    const auto blocking = send(third);
    const auto other = test::started(outbox->send(QStringLiteral("host-2|main"), elsewhere, dispatch.dispatch()));
    // Calls 0 and 1 are over, 2 is third and 3 belongs to host-2, which was dispatched although
    // call 2 is still open. Call 3 is then answered first to show that neither waits for the
    // other.
    EXPECT_EQ(dispatch.count(), 4u);
    dispatch.accept(3);
    dispatch.accept(2);
    EXPECT_TRUE(other->done && blocking->done);
}

TEST_F(OwnerOutboxTest, FailedUnconfirmedWriteMeansNoDispatch)
{
    const QString id = stage(QStringLiteral("Ship it"));
    // Set after the stage has saved, so it strikes the write of the unconfirmed state. Without
    // that record on disk the request must not go out, or a restart would take it for unsent.
    files->failNextSave = true;
    const auto sent = send(id);
    EXPECT_TRUE(sent->done && !*sent->value);
    EXPECT_EQ(dispatch.count(), 0u);
    EXPECT_EQ(outbox->errors().at(outboxScope), ownerOutboxErrorDescription(OwnerOutboxError::storage));
    // The scope stays failed for the run.
    EXPECT_EQ(outbox->stage(outboxScope, QStringLiteral("x"), {}, std::nullopt, test::upperUuid()).error(),
              OwnerOutboxError::storage);
    EXPECT_TRUE(send(id)->done);
    EXPECT_EQ(dispatch.count(), 0u);
}

TEST_F(OwnerOutboxTest, ReceiptUpdates)
{
    const QString id = stage(QStringLiteral("Ship it"));
    const auto sent = send(id);
    const OwnerRequestReceipt stored = dispatch.accept(0);

    OwnerRequestReceipt older = stored;
    older.updatedAt = *stored.updatedAt - 1000.0;
    older.tracking = QStringLiteral("non-actionable");
    older.reason = QStringLiteral("chit_chat");
    EXPECT_EQ(outbox->updateReceipt(outboxScope, id, older), OwnerOutboxError::wrongReceipt);

    OwnerRequestReceipt other = stored;
    other.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(outbox->updateReceipt(outboxScope, id, other), OwnerOutboxError::wrongReceipt);
    EXPECT_EQ(outbox->updateReceipt(outboxScope, test::upperUuid(), stored), OwnerOutboxError::wrongReceipt);

    OwnerRequestReceipt invalid = stored;
    // A failed receipt carrying no reason is refused as a whole, and the stored one stays in
    // place.
    invalid.tracking = QStringLiteral("failed");
    EXPECT_EQ(outbox->updateReceipt(outboxScope, id, invalid), OwnerOutboxError::wrongReceipt);
    EXPECT_EQ(entry(id).receipt, stored);

    // Takes the tracking and reason of older but the stored time. That it is accepted shows that
    // older was refused for its time, and that an equal time is good enough.
    OwnerRequestReceipt same = older;
    same.updatedAt = stored.updatedAt;
    EXPECT_FALSE(outbox->updateReceipt(outboxScope, id, same));
    EXPECT_EQ(entry(id).title(), QStringLiteral("Saved as a message"));
    OwnerRequestReceipt undated = same;
    // Without a time there is nothing to compare, and the receipt is taken.
    undated.updatedAt.reset();
    EXPECT_FALSE(outbox->updateReceipt(outboxScope, id, undated));
    EXPECT_EQ(entry(id).state, OutboxEntryState::accepted);

    const QString waiting = stage(QStringLiteral("waiting"));
    // A saved entry has no receipt yet, so an update can't stand in for the answer to a send.
    EXPECT_EQ(outbox->updateReceipt(outboxScope, waiting, stored), OwnerOutboxError::wrongReceipt);
}

TEST_F(OwnerOutboxTest, MarkForwarded)
{
    const QString saved = stage(QStringLiteral("saved"));
    // A request has to be accepted before it can be marked; a saved and an unknown one give the
    // same storage error.
    EXPECT_EQ(outbox->markForwarded(outboxScope, saved), OwnerOutboxError::storage);
    EXPECT_EQ(outbox->markForwarded(outboxScope, test::upperUuid()), OwnerOutboxError::storage);
    const QString id = accepted(true);
    EXPECT_EQ(entry(id).forwarded, true);
    const int saves = files->saves;
    EXPECT_FALSE(outbox->markForwarded(outboxScope, id));
    EXPECT_EQ(files->saves, saves);
}

TEST_F(OwnerOutboxTest, FailedLoadStaysFailedAndTheFileUntouched)
{
    const std::string path = files->files.url(outboxScope).toStdString();
    fs.putFolder("/state/owner-outbox");
    const std::string foreign = R"({"version":2,"outboxScope":"host-1|main","entries":[],"compositions":{}})";
    fs.putFile(path, foreign);
    // The document's version is 2, which the loader refuses. The failure is remembered for the
    // scope: the calls below neither load again, as loads stays 1, nor save over the file.
    outbox->load(outboxScope);
    EXPECT_EQ(outbox->errors().at(outboxScope), ownerOutboxErrorDescription(OwnerOutboxError::storage));
    EXPECT_TRUE(outbox->entries(outboxScope).empty());
    EXPECT_EQ(outbox->stage(outboxScope, QStringLiteral("x"), {}, std::nullopt, test::upperUuid()).error(),
              OwnerOutboxError::storage);
    EXPECT_EQ(outbox->composition(outboxScope, OwnerComposerKind::chat, "x").error(), OwnerOutboxError::storage);
    EXPECT_EQ(outbox->updateReceipt(outboxScope, test::upperUuid(), test::receiptFor(test::ownerRequest())),
              OwnerOutboxError::wrongReceipt);
    EXPECT_TRUE(send(test::upperUuid())->done);
    EXPECT_EQ(files->loads, 1);
    EXPECT_EQ(files->saves, 0);
    EXPECT_EQ(*fs.contents(path), foreign);
}

// A crash right after each durable write: what comes back is the state that write reached, and
// nothing is sent on its own afterwards.
TEST_F(OwnerOutboxTest, CrashTable)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    struct Case {
        const char* name;
        int write;  // which outbox write the crash follows: 1 stage, 2 unconfirmed, 3 receipt
        OutboxEntryState state;
        std::size_t dispatched;
    };
    // The second row shows the cost of writing before sending: the crash falls before the
    // dispatch, so nothing went out, but after a restart this looks the same as a lost answer and
    // comes back as unconfirmed.
    for (const Case& c : {Case{"after the stage write", 1, OutboxEntryState::saved, 0},
                          Case{"after the unconfirmed write", 2, OutboxEntryState::unconfirmed, 0},
                          Case{"after the receipt write", 3, OutboxEntryState::accepted, 1}}) {
        SCOPED_TRACE(c.name);
        FaultPoints::Scope points;
        InMemoryFileSystem disk;
        ScriptedDispatch gateway;
        const QString id = test::upperUuid();
        {
            auto storage = std::make_shared<test::CountingFiles>(disk);
            OwnerOutbox before(storage);
            // Fires at the given occurrence of the point, which a save passes once its folder is
            // synced. With 1 the stage itself throws and the send is never reached.
            FaultPoints::arm("atomic.folder-synced", c.write);
            try {
                before.stage(outboxScope, QStringLiteral("Ship it"), {}, std::nullopt, id);
                const auto sent = test::started(before.send(outboxScope, id, gateway.dispatch()));
                if (gateway.count() > 0)
                    gateway.accept(0);
                EXPECT_TRUE(sent->done);
            } catch (const SimulatedCrash&) {
            }
            // Makes sure that the crash did happen, or the row would prove nothing.
            EXPECT_EQ(FaultPoints::crashedAt(), "atomic.folder-synced");
        }
        // Disarmed before the second outbox runs; disk.crash() then drops what was not yet
        // durable, leaving what a restart would find.
        FaultPoints::reset();
        disk.crash();
        EXPECT_EQ(gateway.count(), c.dispatched);

        auto storage = std::make_shared<test::CountingFiles>(disk);
        OwnerOutbox after(storage);
        after.load(outboxScope);
        const auto entries = after.entries(outboxScope);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].state, c.state);
        EXPECT_EQ(entries[0].request.clientRequestId, id);
        EXPECT_EQ(gateway.count(), c.dispatched);
        EXPECT_TRUE(after.active().empty());
    }
}

} // namespace

} // namespace pelorin
