/*
 * SetUp describes one running main session and calls open, which builds the stores in the order
 * they depend on each other and puts that session in as a runtime row. TearDown calls close, which
 * takes them apart in reverse. The recorded saves, the in-memory disk and the clocks outlive a
 * close, so a second open acts out a restart. The helpers then drive passes and let a test compare
 * what the outbox holds with what the gateway double counted.
 */
#pragma once

// A main conversation on this computer's gateway double over real TLS: the real runtime store
// (its saves kept, so the desk can start again over them), the owner outbox on a file system in
// memory, and the passes over owner requests spaced on a virtual monotonic clock.

#include "desktop/conversation/LeadConversationStore.h"

#include "base/InMemoryFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/RavlinDriverRuntime.h"
#include "client/networking/RavlinOwnerRequests.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/OwnerOutbox.h"
#include "client/store/OwnerOutboxFiles.h"
#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/desktop/conversation/ConversationFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin::test {

class MainOwnerRequestsOverTls : public LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check open would go on with a double that may not be up.
        if (HasFatalFailure())
            return;
        main.identity = RuntimeIdentity{"gw-double", "ondrel-lead", "ondrel-1", "1"};
        // The account and conversationId give the session a usable conversation key, and turn.send
        // is the action MainTurn::sendAction picks for it.
        main.metadata = jsonOf(R"({"state":"running","account":"oa","conversationId":"oc","actions":["turn.send"]})");
        main.turnId = "t-1";
        open();
    }

    void TearDown() override
    {
        close();
        // The predicate is false forever, so this spins for its whole 20 ms and lets work still
        // queued after the close run out.
        spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    void close()
    {
        // The store goes first because it was given references to the runtime, inbox and inventory
        // and a raw pointer to the outbox; the inbox in turn refers to the runtime.
        store.reset();
        outbox.reset();
        inbox.reset();
        inventory.reset();
        // The flush has to end before the runtime is destroyed, because open reads
        // persistence->last() right after closing. On the first open there is no runtime yet and
        // this is skipped.
        if (runtime) {
            const auto flushed = started(runtime->flushPersistence());
            spinUntil([&] { return flushed->done; });
        }
        runtime.reset();
    }

    // The desk starts (again) over the runtime state it last saved and the outbox's files.
    void open()
    {
        close();
        // Before anything was saved, last() is empty and the runtime starts from a default state.
        persistence->loaded = persistence->last().value_or(RuntimeSavedState{});
        runtime = std::make_unique<RuntimeStore>(persistence, RavlinRuntimeClient::factory(hub, secrets), clock);
        // Owner operations wait for the computer's runtime status, as the refresh loop reads it.
        const auto status = finish(runtime->ensureAnswerReadiness(local, QStringLiteral("gw-double")));
        // A failure returns from open only and leaves the other stores null, so a test that calls
        // open itself must check for it before using them.
        ASSERT_TRUE(status) << status.error().description().toStdString();
        // The inbox and inventory get factories that hand out null services. They exist here
        // because LeadConversationStore takes references to both.
        inbox = std::make_unique<DecisionInboxStore>(
            *runtime, [](const Host&) -> std::shared_ptr<AttentionServing> { return nullptr; }, wallClock,
            continuous);
        inventory = std::make_unique<MultiHostStore>(
            [](const Host&) -> std::shared_ptr<AgentsServing> { return nullptr; }, nullptr,
            [](const Host&) -> std::shared_ptr<InventoryServing> { return nullptr; }, wallClock);
        // A new outbox reads the same path on the same disk, which is how staged requests survive
        // a restart. The files object gets a raw pointer, so disk must outlive it.
        outbox = std::make_unique<OwnerOutbox>(std::make_shared<OwnerOutboxFiles>("/state/owner-outbox", disk.get()));
        // The lambda reads wallNow at the time of the call, so assigning the member moves the
        // store's wall time.
        store = std::make_unique<LeadConversationStore>(
            *runtime, *inbox, *inventory, [this] { return wallNow; },
            [](const Host&) -> std::shared_ptr<LeadHistoryServing> { return nullptr; }, outbox.get(),
            [this](const Host& host) -> std::shared_ptr<MainOwnerRequestSubmitting> {
                return std::make_shared<RavlinOwnerRequests>(api(host));
            });
        store->setMonotonicClock(passes.monotonic());
        store->setRecoverySetting([this](const Host& host) -> std::shared_ptr<DriverRuntimeServing> {
            return std::make_shared<RavlinDriverRuntime>(api(host));
        });
        // The row is placed directly instead of being fetched. Its host and its provider,
        // ondrel-lead, match the selection and the choice below, so synchronize finds exactly one
        // candidate.
        RuntimeStoreTestSeam::setRows(*runtime, {HostedRuntimeSession{local, main, {}, false}});
        store->setHostSelection(local.id);
        store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
        store->synchronize();
    }

    QString scope() const
    {
        // The id repeats the one SetUp puts in main.identity; change both together, or entries and
        // savedRequest look in another session's scope.
        return LeadConversationText::ownerRequestScope(LeadConversationText::draftScope(local, "ondrel-1"));
    }

    std::vector<OwnerOutboxEntry> entries() const { return outbox->entries(scope()); }

    // A request the owner sent earlier: saved, posted to the double and accepted there.
    OwnerRequestReceipt savedRequest(const QString& text, bool forwarded = false)
    {
        // The composition is saved first because stage needs its id; what stage returns then names
        // the request for send and markForwarded.
        const auto composition = outbox->editComposition(scope(), OwnerComposerKind::chat, text);
        EXPECT_TRUE(composition);
        const auto staged = outbox->stage(scope(), text, {}, std::nullopt, composition->id);
        EXPECT_TRUE(staged);
        OwnerDispatch dispatch = ownerDispatchThrough(std::make_shared<RavlinOwnerRequests>(api()));
        const auto sent = started(outbox->send(scope(), *staged, std::move(dispatch)));
        EXPECT_TRUE(spinUntil([&] { return sent->done; }));
        // The outer value says that the task finished, the inner one that it succeeded with a
        // receipt, hence the double dereference in the return.
        EXPECT_TRUE(sent->value && *sent->value);
        if (forwarded) {
            // markForwarded yields a truthy result for a problem, so false is the success.
            EXPECT_FALSE(outbox->markForwarded(scope(), *staged));
        }
        return **sent->value;
    }

    // Runs an awaited member to its end.
    static void settled(QCoro::Task<> task)
    {
        const auto outcome = started(std::move(task));
        ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    }

    void refresh() { settled(store->refreshLatest(false)); }
    void later(std::chrono::milliseconds span) { passes.advance(span); }

    // What the double saw of the owner-request family.
    static QJsonObject seen() { return gateway->control("GET", "/owner-requests"); }
    // An id the double has not listed reads as an undefined JSON value and gives 0.
    static int decisions(const QString& id) { return seen().value("decisions").toObject().value(id).toInt(); }
    static QStringList decisionOrder()
    {
        QStringList order;
        for (const auto& id : seen().value("decisionOrder").toArray())
            order << id.toString();
        return order;
    }
    // Counts posts to the runtime operations, which the double reports apart from the
    // owner-request family; an id without posts gives 0.
    static int runtimePosts(const QString& id)
    {
        return gateway->control("GET", "/runtime/operations").value("posts").toObject().value(id).toInt();
    }

    // Members are destroyed from last to first, so this order keeps the clocks, the disk and the
    // runtime alive for the stores declared below them.
    VirtualClock passes;
    RealWallClock wallClock;
    RealContinuousClock continuous;
    QDateTime wallNow = QDateTime::currentDateTimeUtc();
    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    std::unique_ptr<InMemoryFileSystem> disk = std::make_unique<InMemoryFileSystem>();
    std::unique_ptr<RuntimeStore> runtime;
    std::unique_ptr<DecisionInboxStore> inbox;
    std::unique_ptr<MultiHostStore> inventory;
    std::unique_ptr<OwnerOutbox> outbox;
    std::unique_ptr<LeadConversationStore> store;
    RuntimeSession main;
};

} // namespace pelorin::test
