// Proving an owner prompt by reading its receipt back over real TLS on 127.0.0.1: the gateway
// double holds the request, and the store asks for it once.

#include "desktop/conversation/LeadConversationStore.h"

#include "client/networking/RavlinOwnerRequests.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/OwnerOutbox.h"
#include "client/store/RuntimeStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/desktop/conversation/ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin::test {

namespace {

// Hands the runtime store whatever the test has put in state. A save reports success and keeps
// nothing, so a later load would still return what the test seeded.
class SavedTurns final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override { return state; }
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }
    RuntimeSavedState state;
};

// Each scope loads as an empty document and saves are dropped without an error, so the outbox
// holds no entry that could vouch for the prompt in place of the receipt.
class NoOutboxFiles final : public OwnerOutboxPersisting {
public:
    Expected<OwnerOutboxDocument, OwnerOutboxStorageFailure> load(const QString& scope) override
    {
        return OwnerOutboxDocument::empty(scope);
    }
    std::optional<OwnerOutboxStorageFailure> save(const OwnerOutboxDocument&) override { return std::nullopt; }
};

class EvidenceOverTls : public LocalGatewayTest {
protected:
    // The stores go in the reverse of the order the test builds them, because each later one was
    // handed references to earlier ones: store uses runtime, inbox and inventory, and inbox uses
    // runtime.
    void TearDown() override
    {
        store.reset();
        inbox.reset();
        inventory.reset();
        runtime.reset();
        // The condition never holds, so this waits out the full 20 ms and lets events still queued
        // by the destroyed stores run.
        spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    // GET chat/requests/<id> calls the double saw.
    static int receiptReads(const QString& id)
    {
        int reads = 0;
        for (const QJsonValue& request : gateway->requests()) {
            const QJsonObject r = request.toObject();
            // The comparison adds 0 or 1. The path must match exactly, and the submit that created
            // the request is not a GET of its receipt.
            reads += r.value("method").toString() == "GET" && r.value("url").toString() == "/v1/chat/requests/" + id;
        }
        return reads;
    }

    std::shared_ptr<SavedTurns> saved = std::make_shared<SavedTurns>();
    std::unique_ptr<RuntimeStore> runtime;
    std::unique_ptr<DecisionInboxStore> inbox;
    std::unique_ptr<MultiHostStore> inventory;
    OwnerOutbox outbox{std::make_shared<NoOutboxFiles>()};
    std::unique_ptr<LeadConversationStore> store;
    // The clocks are declared after the stores that receive them and would be destroyed first, so
    // the resets in TearDown must end the stores before that.
    RealWallClock wall;
    RealContinuousClock continuous;
};

TEST_F(EvidenceOverTls, AReceiptReadBackProvesThePromptOnce)
{
    // The computer holds the owner's request; the desk saved the turn that carried its prompt.
    RavlinOwnerRequests requests(api());
    // This goes through the gateway double, so the id and message fields used below are those the
    // double returned.
    const auto receipt = finish(requests.submitOwnerRequest(
        OwnerSubmitRequest{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), "Ship the notes.", {},
                           std::nullopt},
        {}));
    ASSERT_TRUE(receipt);
    // The prompt is rebuilt from the receipt's own fields, with missing attachment paths taken as
    // an empty list, so the saved turn and the history message carry identical text.
    const QString prompt = MainOwnerClassification::prompt(
        receipt->id, receipt->message.text, receipt->projectId,
        receipt->message.attachmentPaths.value_or(std::vector<QString>{}));
    RuntimeSession velka;
    velka.identity = RuntimeIdentity{"gw-double", "velka-main", "main", "1"};
    velka.metadata = jsonOf(R"({"state":"running","threadId":"vt","account":"va","providerGeneration":"p1",
                                "actions":["turn.send","history.read"]})");
    // The turn links the evidence together: its operation id is the receipt's id, its text is the
    // prompt, and its result names turn-1, the turn that also appears in the history message's id.
    SavedRuntimeOperation turn;
    turn.hostID = local.id;
    turn.baseURL = local.baseURL;
    turn.request = RuntimeOperation{receipt->id, velka.identity, "turn.send", std::nullopt, 1775000000000,
                                    JSONValue::objectOf({{"text", JSONValue(prompt)}})};
    turn.receipt = RuntimeReceipt{receipt->id,   velka.identity, "turn.send", RuntimeOperationState::completed,
                                  std::nullopt, JSONValue::objectOf({{"turnId", JSONValue(QString("turn-1"))}}),
                                  1775000000000, 1775000000000};
    saved->state.operations.push_back(turn);

    runtime = std::make_unique<RuntimeStore>(saved, [](const Host&) { return nullptr; }, clock);
    inbox = std::make_unique<DecisionInboxStore>(
        *runtime, [](const Host&) -> std::shared_ptr<AttentionServing> { return nullptr; }, wall, continuous);
    inventory = std::make_unique<MultiHostStore>(
        [](const Host&) -> std::shared_ptr<AgentsServing> { return nullptr; }, nullptr,
        [](const Host&) -> std::shared_ptr<InventoryServing> { return nullptr; }, wall);
    // The other service factories here return null. Only the last one gives a working client, so
    // the receipt can be read back from the double alone.
    store = std::make_unique<LeadConversationStore>(
        *runtime, *inbox, *inventory, [] { return QDateTime::currentDateTimeUtc(); },
        [](const Host&) -> std::shared_ptr<LeadHistoryServing> { return nullptr; }, &outbox,
        [this](const Host& host) -> std::shared_ptr<MainOwnerRequestSubmitting> {
            return std::make_shared<RavlinOwnerRequests>(api(host));
        });
    RuntimeStoreTestSeam::setRows(*runtime, {HostedRuntimeSession{local, velka, {}, false}});
    store->setHostSelection(local.id);
    store->setMainChoice(MainChoice{"velka-main", {}, {}, {}, {}, {}});
    store->synchronize();
    const LeadTargetResolution resolved = store->resolution();
    const LeadTarget* target = resolved.resolved();
    ASSERT_TRUE(target);

    LeadHistoryMessage asked;
    asked.id = "velka|turn-1|0";
    asked.role = LeadMessageRole::user;
    asked.text = prompt;
    LeadHistoryResponse page;
    page.messages = {asked};
    // Until the receipt is read, the page shows this sentence in place of the raw prompt.
    EXPECT_EQ(store->ownerDisplayedPage(page).messages[0].text,
              "Saved owner message could not be verified. Retry history to show it.");

    // The same page, target and epoch are hydrated twice. The second pass must finish without
    // another GET, which the count of 1 below confirms.
    for (int pass = 0; pass < 2; ++pass) {
        const auto hydrated = started(store->hydrateOwnerDisplayEvidence(page, *target, store->epoch()));
        ASSERT_TRUE(spinUntil([&] { return hydrated->done; }));
    }
    EXPECT_EQ(receiptReads(receipt->id), 1);
    // The owner's original words now replace the prompt, and the verified set holds the history
    // message's id, not the receipt's.
    EXPECT_EQ(store->ownerDisplayedPage(page).messages[0].text, "Ship the notes.");
    EXPECT_EQ(store->verifiedOwnerMessageIDs(), std::set<QString>{"velka|turn-1|0"});
}

} // namespace

} // namespace pelorin::test
