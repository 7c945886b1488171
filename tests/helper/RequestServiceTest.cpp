#include "helper/RequestService.h"

#include "base/FdIo.h"
#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace pelorin {
namespace {

// Answers every request on the thread that serves, and reports its first idle tick.
class TickingHandler final : public RequestHandler {
public:
    HandsResult<nlohmann::json> handle(const std::string& operation, const nlohmann::json&) override
    {
        threads.push_back(std::this_thread::get_id());
        return nlohmann::json(operation);
    }
    void reapIdleStream() override
    {
        threads.push_back(std::this_thread::get_id());
        if (++ticks == 1)
            firstTick.set_value();
    }

    std::vector<std::thread::id> threads;
    int ticks = 0;
    std::promise<void> firstTick;
};

TEST(RequestServiceTest, TheIdleTimerTicksOnTheServingThread)
{
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    UniqueFd inRead(in[0]), inWrite(in[1]), outRead(out[0]), outWrite(out[1]);

    TickingHandler handler;
    auto ticked = handler.firstTick.get_future();
    std::thread::id serving;
    auto status = std::async(std::launch::async, [&] {
        serving = std::this_thread::get_id();
        return serveRequests(handler, inRead.get(), outWrite.get(), 10);
    });
    const std::string request = R"({"id":1,"operation":"catalogue","args":{}})" "\n";
    ASSERT_TRUE(write_all(inWrite.get(), request.data(), request.size()));
    ticked.wait();
    inWrite.reset();
    EXPECT_EQ(status.get(), 0);
    outWrite.reset();

    char reply[256] = {};
    const ssize_t n = ::read(outRead.get(), reply, sizeof reply - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(nlohmann::json::parse(std::string(reply, static_cast<std::size_t>(n))),
        (nlohmann::json{{"id", 1}, {"ok", true}, {"value", "catalogue"}}));
    ASSERT_FALSE(handler.threads.empty());
    for (const auto id : handler.threads)
        EXPECT_EQ(id, serving);
}

} // namespace
} // namespace pelorin
