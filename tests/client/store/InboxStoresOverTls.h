#pragma once

#include "client/core/async/RealClock.h"
#include "client/models/UuidText.h"
#include "client/store/DecisionAdviceStore.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/RavlinAttentionClient.h"
#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/RecordingPersistence.h"

#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace pelorin::test {

// The advice journal, in memory: what load() gives is what the last save() was handed.
class AdviceJournalInMemory final : public DecisionAdvicePersisting {
public:
    Expected<std::vector<SavedDecisionAdvice>, FileError> load() override { return saved; }
    std::optional<FileError> save(const std::vector<SavedDecisionAdvice>& requests) override
    {
        saved = requests;
        return std::nullopt;
    }
    std::vector<SavedDecisionAdvice> saved;
};

// The runtime store, the decision inbox and the advice store reading the gateway double over TLS as
// this computer's own gateway. A test that tells time itself overrides the clocks; one that shows
// more over the stores extends build() and tearDownStores().
class InboxStoresOverTls : public LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        if (HasFatalFailure())
            return;
        build();
    }

    void TearDown() override { tearDownStores(); }

    // The stores over what `runtimeFile` and `journal` hold now.
    virtual void build()
    {
        runtime = std::make_unique<RuntimeStore>(runtimeFile, RavlinRuntimeClient::factory(hub, secrets), clock);
        const auto attention = RavlinAttentionClient::factory(hub, secrets);
        inbox = std::make_unique<DecisionInboxStore>(
            *runtime, [attention](const Host& host) -> std::shared_ptr<AttentionServing> { return attention(host); },
            storeWall(), storeContinuous());
        advice = std::make_unique<DecisionAdviceStore>(
            journal, [attention](const Host& host) -> std::shared_ptr<DecisionAdviceServing> { return attention(host); },
            storeWall());
    }

    // Lets the runtime store's writes end before it goes: a write still out would resume into a
    // loop that never turns again.
    virtual void tearDownStores()
    {
        advice.reset();
        inbox.reset();
        if (runtime) {
            const auto flushed = started(runtime->flushPersistence());
            EXPECT_TRUE(spinUntil([&] { return flushed->done; }));
            EXPECT_FALSE(flushed->error) << flushed->errorText();
        }
        runtime.reset();
        spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    void rebuild()
    {
        tearDownStores();
        build();
    }

    // The clocks the stores tell time by.
    virtual WallClock& storeWall() { return wall; }
    virtual ContinuousClock& storeContinuous() { return continuous; }

    void run(QCoro::Task<> task)
    {
        const auto outcome = started(std::move(task));
        ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    }

    static void setFeed(QJsonArray items)
    {
        gateway->control("POST", "/attention/feed", QJsonObject{{"items", items}});
    }

    // The posts the double counted at a control path ("/runtime/operations", "/attention/advice"), by id.
    static std::map<QString, int> postsAt(const char* controlPath)
    {
        std::map<QString, int> out;
        const QJsonObject counts = gateway->control("GET", controlPath).value("posts").toObject();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            out[it.key()] = it.value().toInt();
        return out;
    }

    // A second computer on another listener of the double.
    Host trustStudio()
    {
        const Host studio{QUuid::createUuid(), QStringLiteral("Studio"),
                          gateway->origin(GatewayDouble::Listener::otherLeaf)};
        EXPECT_TRUE(hub.selectVerifiedLocal(studio, gateway->certificate(GatewayDouble::Certificate::otherLeaf),
                                            QUuid::createUuid()));
        EXPECT_TRUE(finish(secrets->set(gateway->token(), upperUuidText(studio.id))));
        return studio;
    }

    RealWallClock wall;
    RealContinuousClock continuous;
    std::shared_ptr<RecordingPersistence> runtimeFile = std::make_shared<RecordingPersistence>();
    std::shared_ptr<AdviceJournalInMemory> journal = std::make_shared<AdviceJournalInMemory>();
    std::unique_ptr<RuntimeStore> runtime;
    std::unique_ptr<DecisionInboxStore> inbox;
    std::unique_ptr<DecisionAdviceStore> advice;
};

} // namespace pelorin::test
