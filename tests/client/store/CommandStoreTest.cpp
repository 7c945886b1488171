/*
 * Drives a CommandStore against a fake command service whose answers wait until the test hands
 * them over. A store call runs up to the fake's gate, the test asserts the in-flight state, and
 * opening the gate resumes the suspended calls within open, so the settled state can be asserted
 * on the following line with no event loop.
 */
#include "client/store/CommandStore.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>

namespace pelorin {
namespace {

// A gate a fake read waits behind until the test opens it. The awaiter may be copied on its way
// into the coroutine, so it only points at the gate; it holds nothing with a destructor, as g++ 12
// may destroy a temporary awaiter twice.
template <class T>
class Gate {
public:
    struct Awaiter {
        std::coroutine_handle<>* waiter;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const noexcept { *waiter = h; }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{&waiter_}; }
    // Leaves the gate empty after the answer is moved out, so one gate can serve several calls in
    // turn, as the two loads do.
    T take() { return std::move(*std::exchange(answer_, std::nullopt)); }

    void open(T value)
    {
        ASSERT_TRUE(waiter_);
        answer_ = std::move(value);
        // The answer is stored first because take() runs inside this resume. The waiter is cleared
        // before it, so a new wait reached during the resume is not overwritten.
        std::exchange(waiter_, nullptr).resume();
    }

private:
    std::coroutine_handle<> waiter_;
    std::optional<T> answer_;
};

using CommandList = Expected<std::vector<CommandDescriptor>, GatewayFailure>;
using Output = Expected<QString, GatewayFailure>;

class FakeCommands : public CommandServing {
public:
    QCoro::Task<CommandList> commands() override
    {
        ++lists;
        co_await list.wait();
        co_return list.take();
    }
    QCoro::Task<Output> run(QString commandId, std::map<QString, QString> arguments) override
    {
        // Recorded before the suspension, so a test can check the arguments while the run is in
        // flight.
        lastRun = {commandId, arguments};
        co_await ran.wait();
        co_return ran.take();
    }

    int lists = 0;
    std::pair<QString, std::map<QString, QString>> lastRun;
    Gate<CommandList> list;
    Gate<Output> ran;
};

CommandDescriptor descriptor(const char* id)
{
    return CommandDescriptor{id, QStringLiteral("Title"), std::nullopt, false, {}};
}

TEST(CommandStoreTest, LoadsAndKeepsTheListOnFailure)
{
    auto api = std::make_shared<FakeCommands>();
    CommandStore store(api);
    int changes = 0;
    QObject::connect(&store, &CommandStore::changed, [&] { ++changes; });
    EXPECT_FALSE(store.hasLoaded());

    QCoro::Task<> first = store.load();
    QCoro::Task<> overlapping = store.load();
    EXPECT_TRUE(store.isLoading());
    // The overlapping load ends without a second list call, which would have replaced the gate's
    // one waiter.
    EXPECT_EQ(api->lists, 1);
    api->list.open(std::vector{descriptor("deploy")});
    EXPECT_FALSE(store.isLoading());
    EXPECT_TRUE(store.hasLoaded());
    EXPECT_EQ(store.commands(), std::vector{descriptor("deploy")});
    EXPECT_EQ(changes, 2);

    QCoro::Task<> second = store.load();
    api->list.open(Unexpected{GatewayFailure{std::nullopt, "", "The computer can't be reached."}});
    EXPECT_EQ(store.lastError(), "The computer can't be reached.");
    EXPECT_EQ(store.commands(), std::vector{descriptor("deploy")});
    EXPECT_TRUE(store.hasLoaded());
}

TEST(CommandStoreTest, RunsKeepOutputPerCommand)
{
    auto api = std::make_shared<FakeCommands>();
    CommandStore store(api);
    QCoro::Task<> run = store.run("deploy", {{"env", "staging"}});
    EXPECT_TRUE(store.isRunning());
    EXPECT_EQ(api->lastRun.first, "deploy");
    EXPECT_EQ(api->lastRun.second.at("env"), "staging");
    api->ran.open(QStringLiteral("deployed"));
    EXPECT_FALSE(store.isRunning());
    EXPECT_EQ(store.output().at("deploy"), "deployed");
    EXPECT_EQ(store.lastError(), std::nullopt);
}

TEST(CommandStoreTest, AStoreGoneDuringARunIsLeftAlone)
{
    auto api = std::make_shared<FakeCommands>();
    auto store = std::make_unique<CommandStore>(api);
    QCoro::Task<> run = store->run("deploy", {});
    // The run is still suspended in the fake when its store goes; the late answer then resumes it.
    // There is no expectation: reaching the end without touching the destroyed store is the
    // result.
    store.reset();
    api->ran.open(QStringLiteral("late"));
}

} // namespace
} // namespace pelorin
