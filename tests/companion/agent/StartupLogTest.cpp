#include "JournalFixture.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayStartupLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {
namespace startup_log_test {

using Log = LocalGatewayStartupLog;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;

const Uuid operation = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000A");
const Uuid otherOperation = *Uuid::parse("0a1b2c3d-0000-4000-8000-00000000000b");

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StartupLogTest, HeaderNamesTheOperation)
{
    const auto header = Log::startupLogHeader(operation);
    EXPECT_EQ(header, "operation 0a1b2c3d-0000-4000-8000-00000000000a policy linux-launch-paths-v2\n");
    EXPECT_EQ(header.size(), 76u);
}

TEST(StartupLogTest, OpeningEmptiesTheLogAndWritesTheHeader)
{
    JournalFixture fixture;
    const auto state = fixture.home() + "/.tessary/vantra";
    const auto outcome = fixture.run([&] {
        makeFolder(fixture.home() + "/.tessary");
        makeFolder(state);
        makeFile(state + "/gateway-startup.log", 0600, std::string(5000, 'o'));
        const auto fd = Log::openStartupLog(fixture.state(), operation);
        if (!fd)
            return std::string("failed");
        const std::string more = "vantrad failed to start: port_busy: 127.0.0.1\n";
        const bool written = ::write(*fd, more.data(), more.size()) == ssize_t(more.size());
        ::close(*fd);
        const auto reason = Log::failure(fixture.state(), operation);
        const auto foreign = Log::failure(fixture.state(), otherOperation);
        return std::string(written ? "written|" : "short|") + reason.value_or("none") + "|" + foreign.value_or("none");
    });
    EXPECT_EQ(outcome.output, "written|port_busy: 127.0.0.1|none");
    EXPECT_EQ(contents(state + "/gateway-startup.log"),
              Log::startupLogHeader(operation) + "vantrad failed to start: port_busy: 127.0.0.1\n");
}

TEST(StartupLogTest, RefusesAnUnsafeLogOrAMissingDirectory)
{
    JournalFixture fixture;
    const auto state = fixture.home() + "/.tessary/vantra";
    const auto outcome = fixture.run([&] {
        std::ostringstream out;
        out << Log::openStartupLog(fixture.state(), operation).error() << "|";
        makeFolder(fixture.home() + "/.tessary");
        makeFolder(state);
        makeFile(state + "/gateway-startup.log", 0644, "kept");
        out << Log::openStartupLog(fixture.state(), operation).error();
        struct stat status {};
        ::stat((state + "/gateway-startup.log").c_str(), &status);
        out << "|" << std::oct << (status.st_mode & 0777);
        return out.str();
    });
    EXPECT_EQ(outcome.output, "setupMissing|unsafeLocalState|644");
    EXPECT_EQ(contents(state + "/gateway-startup.log"), "kept");
}

TEST(StartupLogTest, ReadsOnlyALogOfTheOperationWithItsWholeHeader)
{
    JournalFixture fixture;
    const auto state = fixture.home() + "/.tessary/vantra";
    const auto outcome = fixture.run([&] {
        makeFolder(fixture.home() + "/.tessary");
        makeFolder(state);
        const auto log = state + "/gateway-startup.log";
        std::string out;
        const std::string failing = "vantrad failed to start: bad_port\n";
        for (const auto& text : {Log::startupLogHeader(otherOperation) + failing,
                                 Log::startupLogHeader(operation).substr(0, 70),
                                 Log::startupLogHeader(operation) + failing,
                                 Log::startupLogHeader(operation) + failing + std::string(4096, '.')}) {
            ::unlink(log.c_str());
            makeFile(log, 0600, text);
            out += Log::failure(fixture.state(), operation).value_or("none") + "|";
        }
        return out;
    });
    // The last: the marker lies more than 4,096 bytes before the end.
    EXPECT_EQ(outcome.output, "none|none|bad_port|none|");
}

TEST(StartupLogTest, ParsesTheTail)
{
    const std::string m = "vantrad failed to start: ";
    const std::string longest = "a: " + std::string(157, 'b');
    const struct {
        std::string tail;
        std::optional<std::string> reason;
    } cases[] = {
        {"noise\n" + m + "node_missing\nmore noise\n", "node_missing"},
        {m + "config_invalid: port.value-2\n", "config_invalid: port.value-2"},
        {m + longest + "\n", longest},
        {m + longest + "b\n", std::nullopt},
        {m + "Upper\n", std::nullopt},
        {m + "two words\n", std::nullopt},
        {m + "a: b: c\n", std::nullopt},
        {m + "code\r\n", std::nullopt},
        {m + "a\r\n" + m + "b\r\n", std::nullopt},
        {m + "\n", std::nullopt},
        {m, std::nullopt},
        {m + "first_ok\n" + m + "Second bad\n", std::nullopt},
        {m + "first bad\n" + m + "second_ok\n\n\n", "second_ok"},
        {m + "caf\xc3\xa9\n", std::nullopt},
        {"nothing here\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Log::startupFailure(std::string_view(c.tail)), c.reason) << c.tail;
}

} // namespace startup_log_test
} // namespace pelorin
