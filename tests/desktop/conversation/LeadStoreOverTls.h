#pragma once

// The conversation store over real TLS on 127.0.0.1: the gateway double serves the sessions and
// launchers and answers each operation, the real runtime store saves every operation before posting
// it, and the store reads the computer's sessions through a runtime refresh.

#include "desktop/conversation/LeadConversationStore.h"

#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/desktop/conversation/ConversationFixtures.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace pelorin::test {

class LeadStoreOverTls : public LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        if (HasFatalFailure())
            return;
        open(RuntimeSavedState{});
    }

    void TearDown() override
    {
        close();
        spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    // The desk anew over this saved runtime state, as after a restart.
    void open(RuntimeSavedState saved, LeadConversationStore::MakeHistoryAPI history = {})
    {
        close();
        persistence->loaded = std::move(saved);
        runtime = std::make_unique<RuntimeStore>(persistence, RavlinRuntimeClient::factory(hub, secrets), clock);
        inbox = std::make_unique<DecisionInboxStore>(
            *runtime, [](const Host&) -> std::shared_ptr<AttentionServing> { return nullptr; }, wall, continuous);
        inventory = std::make_unique<MultiHostStore>(
            [](const Host&) -> std::shared_ptr<AgentsServing> { return nullptr; }, nullptr,
            [](const Host&) -> std::shared_ptr<InventoryServing> { return nullptr; }, wall);
        if (!history)
            history = [](const Host&) -> std::shared_ptr<LeadHistoryServing> { return nullptr; };
        store = std::make_unique<LeadConversationStore>(
            *runtime, *inbox, *inventory, [] { return QDateTime::currentDateTimeUtc(); }, std::move(history));
    }

    void close()
    {
        store.reset();
        inbox.reset();
        inventory.reset();
        if (runtime)
            settle(runtime->flushPersistence());
        runtime.reset();
    }

    static void settle(QCoro::Task<> task)
    {
        const auto outcome = started(std::move(task));
        ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    }

    // A running lead that takes messages, on this computer and on `others`; the store is pointed at
    // this computer, ready to answer.
    RuntimeSession bindRunningLead(const std::vector<Host>& others = {})
    {
        const auto status = test::finish(runtime->ensureAnswerReadiness(local, QStringLiteral("gw-double")));
        EXPECT_TRUE(status) << status.error().description().toStdString();
        RuntimeSession lead;
        lead.identity = RuntimeIdentity{"gw-double", "ravlin-lead", "lead-thread", "1"};
        lead.metadata = jsonOf(R"({"account":"acct","threadId":"t1","state":"running","sendEnabled":true,
                                   "actions":["lead.send"],"title":"Lead"})");
        std::vector<HostedRuntimeSession> rows{HostedRuntimeSession{local, lead, {}, false}};
        for (const Host& other : others)
            rows.push_back(HostedRuntimeSession{other, lead, {}, false});
        RuntimeStoreTestSeam::setRows(*runtime, std::move(rows));
        store->setHostSelection(local.id);
        return lead;
    }

    // Posts of runtime operations the double took, by operation id.
    static std::map<QString, int> posts()
    {
        std::map<QString, int> out;
        const QJsonObject counts = gateway->control("GET", "/runtime/operations").value("posts").toObject();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            out[it.key()] = it.value().toInt();
        return out;
    }

    // Reads of one operation's receipt by its id.
    static int receiptReads(const QString& id)
    {
        int reads = 0;
        for (const auto& entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            if (request.value("method").toString() == "GET" &&
                request.value("url").toString() == "/v1/runtime/operations/" + id)
                ++reads;
        }
        return reads;
    }

    // Posts of "approval.respond", by operation id.
    static std::vector<int> answerPosts()
    {
        std::vector<int> out;
        const QJsonObject seen = gateway->control("GET", "/runtime/operations");
        const QJsonObject posts = seen.value("posts").toObject();
        const QJsonObject receipts = seen.value("receipts").toObject();
        for (auto it = posts.begin(); it != posts.end(); ++it)
            if (receipts.value(it.key()).toObject().value("action").toString() == "approval.respond")
                out.push_back(it.value().toInt());
        return out;
    }

    std::vector<SavedRuntimeOperation> saved(const QString& action) const
    {
        std::vector<SavedRuntimeOperation> out;
        for (const SavedRuntimeOperation& operation : runtime->saved().operations)
            if (operation.request.action == action)
                out.push_back(operation);
        return out;
    }

    RealWallClock wall;
    RealContinuousClock continuous;
    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    std::unique_ptr<RuntimeStore> runtime;
    std::unique_ptr<DecisionInboxStore> inbox;
    std::unique_ptr<MultiHostStore> inventory;
    std::unique_ptr<LeadConversationStore> store;
};

// The main controls (start, effort, stop): the computer's sessions and launchers, and its answers.
class MainControlsOverTls : public LeadStoreOverTls {
protected:
    // The computer serves these main sessions and launchers; the desk reads them.
    void serve(QJsonArray sessions, QJsonArray launchers, QJsonObject sessionMetadata = {},
               QJsonObject launcherMetadata = {})
    {
        gateway->control("POST", "/lead/sessions", {{"kinds", sessions}, {"metadata", sessionMetadata}});
        gateway->control("POST", "/lead/launchers", {{"kinds", launchers}, {"metadata", launcherMetadata}});
        read();
    }

    void read() { settle(runtime->refresh(local)); }

    // A running Ondrel conversation and its launcher, bound.
    void runOndrel(QJsonObject metadata = {{"requestedEffort", "medium"}}, const char* generation = "1")
    {
        gateway->control("POST", "/lead/sessions",
                         {{"kinds", QJsonArray{"ondrel-lead"}},
                          {"metadata", QJsonObject{{"ondrel-lead", metadata}}},
                          {"generation", QJsonObject{{"ondrel-lead", generation}}}});
        gateway->control("POST", "/lead/launchers", {{"kinds", QJsonArray{"ondrel"}}});
        read();
        store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
        ASSERT_TRUE(store->resolution().resolved());
    }

    // How the next operation of `action` is answered.
    static void answer(const QString& action, QJsonObject receipt)
    {
        receipt["action"] = action;
        gateway->control("POST", "/lead/receipts", receipt);
    }
};

} // namespace pelorin::test
