// The helper as the gateway side runs it: a real process on an X server of the test's own,
// spoken to through its standard streams.
#include "tests/helper/support/XvfbServer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sysexits.h>

namespace pelorin {
namespace {

using nlohmann::json;
using namespace testing;

class HelperServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb = new XvfbServer(); }
    static void TearDownTestSuite()
    {
        delete xvfb;
        xvfb = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(xvfb->running()) << "Xvfb did not start"; }

    static std::unique_ptr<ToolProcess> start(std::vector<std::string> args = {}, bool display = true)
    {
        Launch launch;
        launch.program = QUORREL_HELPER_PATH;
        launch.args = std::move(args);
        launch.env = xvfb->environment(display);
        return std::make_unique<ToolProcess>(launch);
    }

    static json reply(ToolProcess& helper)
    {
        const auto line = read_line(helper.out());
        if (!line)
            return json("no reply");
        return json::parse(*line, nullptr, false);
    }

    static XvfbServer* xvfb;
};

XvfbServer* HelperServiceTest::xvfb = nullptr;

const std::string accepted = R"(,"operation":"diagnostics","args":{}})";

TEST_F(HelperServiceTest, EnvelopeTable)
{
    const json null = nullptr;
    const struct {
        const char* name;
        std::string line;
        json id;
        std::string code;  // empty: accepted
    } cases[] = {
        {"id 1", R"({"id":1)" + accepted, 1, ""},
        {"id 2^53-1", R"({"id":9007199254740991)" + accepted, 9007199254740991ULL, ""},
        {"id 7.0", R"({"id":7.0)" + accepted, 7.0, ""},
        {"carriage return before the line feed", R"({"id":8)" + accepted + "\r", 8, ""},
        {"id 0", R"({"id":0)" + accepted, null, "invalid_request"},
        {"id -1", R"({"id":-1)" + accepted, null, "invalid_request"},
        {"id 1.5", R"({"id":1.5)" + accepted, null, "invalid_request"},
        {"id as a string", R"({"id":"1")" + accepted, null, "invalid_request"},
        {"id true", R"({"id":true)" + accepted, null, "invalid_request"},
        {"id 2^53", R"({"id":9007199254740992)" + accepted, null, "invalid_request"},
        {"a fourth member", R"({"id":3,"operation":"diagnostics","args":{},"meta":1})", null, "invalid_request"},
        {"args missing", R"({"id":3,"operation":"diagnostics"})", null, "invalid_request"},
        {"args as an array", R"({"id":3,"operation":"diagnostics","args":[]})", null, "invalid_request"},
        {"operation not a string", R"({"id":3,"operation":5,"args":{}})", null, "invalid_request"},
        {"top-level array", R"([1,2])", null, "invalid_request"},
        {"empty line", "", null, "native_failure"},
        {"bare number", "42", null, "native_failure"},
        {"broken JSON", R"({"id":1,"operation":)", null, "native_failure"},
        {"unknown operation still answers", R"({"id":4,"operation":"zoom","args":{}})", 4, "unsupported_operation"},
    };
    const auto helper = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_exact(helper->in(), c.line + "\n"));
        const json r = reply(*helper);
        ASSERT_TRUE(r.is_object()) << r.dump();
        EXPECT_EQ(r["id"], c.id);
        EXPECT_EQ(r["ok"], c.code.empty());
        if (c.code.empty()) {
            EXPECT_EQ(r["value"]["platform"], "linux");
        } else {
            EXPECT_EQ(r["code"], c.code);
            EXPECT_TRUE(r["error"].is_string());
        }
    }
    helper->closeIn();
    EXPECT_EQ(exit_code(helper->wait()), 0);
}

// A request padded with spaces inside its object to exactly `size` bytes.
std::string requestOfSize(std::size_t size, int id)
{
    std::string line = R"({"id":)" + std::to_string(id) + R"(,"operation":"diagnostics","args":{})";
    line.append(size - line.size() - 1, ' ');
    line += "}";
    return line;
}

TEST_F(HelperServiceTest, LineLimits)
{
    const struct {
        const char* name;
        std::string input;
        int replies;
        int status;
    } cases[] = {
        {"a line of 65,536 bytes", requestOfSize(65'536, 1) + "\n", 1, 0},
        {"a line of 65,537 bytes after a good one", requestOfSize(100, 1) + "\n" + requestOfSize(65'537, 2) + "\n", 1,
            EX_DATAERR},
        {"70,000 bytes without a line feed", std::string(70'000, ' '), 0, EX_DATAERR},
        {"a last line without its line feed", requestOfSize(100, 1) + "\n" + requestOfSize(100, 2), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto helper = start();
        ASSERT_TRUE(write_exact(helper->in(), c.input));
        helper->closeIn();
        const std::string out = read_to_end(helper->out());
        EXPECT_EQ(exit_code(helper->wait()), c.status);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.replies) << out.substr(0, 200);
        if (c.replies == 1) {
            EXPECT_EQ(json::parse(out.substr(0, out.find('\n')))["id"], 1);
        }
    }
}

TEST_F(HelperServiceTest, OverlongUnterminatedInputEndsWithoutWaitingForMore)
{
    // The helper must not wait for the rest of a line that is already too long.
    const auto helper = start();
    ASSERT_TRUE(write_exact(helper->in(), std::string(70'000, 'x')));
    EXPECT_EQ(exit_code(helper->wait()), EX_DATAERR);
    EXPECT_EQ(read_to_end(helper->out()), "");
}

TEST_F(HelperServiceTest, TwoRequestsInOneWriteAnsweredInOrder)
{
    const auto helper = start();
    ASSERT_TRUE(write_exact(helper->in(), R"({"id":1,"operation":"catalogue","args":{}})" "\n"
                                          R"({"id":2,"operation":"diagnostics","args":{}})" "\n"));
    const json first = reply(*helper);
    const json second = reply(*helper);
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["ok"], true) << first.dump();
    EXPECT_EQ(first.value("value", json::object()).value("platform", ""), "linux") << "the real catalogue serves";
    EXPECT_EQ(second["id"], 2);
    EXPECT_EQ(second["ok"], true);
    helper->closeIn();
    EXPECT_EQ(exit_code(helper->wait()), 0);
}

TEST_F(HelperServiceTest, ClosedOutputEndsTheService)
{
    const auto helper = start();
    helper->closeOut();
    ASSERT_TRUE(write_exact(helper->in(), R"({"id":1,"operation":"diagnostics","args":{}})" "\n"));
    EXPECT_EQ(exit_code(helper->wait()), EX_IOERR);
}

TEST_F(HelperServiceTest, CommandLines)
{
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool display;
        int status;
    } cases[] = {
        {"permissions and more", {"--request-permissions", "x"}, true, EX_USAGE},
        {"launcher and more", {"--spawn-disclaimed", "--spawn-disclaimed"}, true, EX_USAGE},
        {"capital letters", {"--REQUEST-PERMISSIONS"}, true, EX_USAGE},
        {"launcher in capitals", {"--Spawn-Disclaimed"}, true, EX_USAGE},
        {"another option", {"--help"}, true, EX_USAGE},
        {"an empty argument", {""}, true, EX_USAGE},
        {"bad usage wins over a missing display", {"--help"}, false, EX_USAGE},
        {"no display", {}, false, EX_UNAVAILABLE},
        {"permission window without a display", {"--request-permissions"}, false, EX_UNAVAILABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto helper = start(c.args, c.display);
        EXPECT_EQ(exit_code(helper->wait()), c.status);
        EXPECT_EQ(read_to_end(helper->out()), "");
    }
}

} // namespace
} // namespace pelorin
