/*
 * A gtest listener, installed during static initialization, notes why tests were skipped as they
 * end and turns the notes into report lines when the program ends. A skip reason arrives with a
 * test part result, before the test's end event, so it waits in one string between the two.
 * skipRow() hands table rows to the same listener and also prints them at once. The final lines go
 * to stdout and, if PELORIN_SKIP_LOG names a file, are appended there too.
 */
#include "tests/support/SkipReport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace pelorin::test {
namespace {

// The first line of a reason, without the white space around it.
std::string firstLine(std::string_view text)
{
    // Without a newline find() gives npos and substr() keeps the whole text. "  needs root
    // \r\nmore" comes out as "needs root".
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text.empty() ? std::string("no reason given") : std::string(text);
}

std::string currentTest()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // gtest gives null while no test is running, for example during static initialization.
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("(outside a test)");
}

class SkipListener : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        // A later skip in the same test overwrites the earlier reason.
        if (result.skipped())
            reason_ = firstLine(result.message());
    }

    void OnTestEnd(const testing::TestInfo& info) override
    {
        // Skipped() is false for a test that also failed, so such a test is not listed here even
        // if it noted a reason.
        if (info.result() && info.result()->Skipped()) {
            const std::string name = std::string(info.test_suite_name()) + "." + info.name();
            reasons_.insert(reason_);
            tests_.push_back(name + ": " + reason_);
        }
        // Cleared whether or not the test skipped, so a reason cannot carry over to the next test.
        reason_.clear();
    }

    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        // A run whose filter selects no test has a skipped count of zero, so it is not reported as
        // a skipped suite.
        const bool nothingRan =
            unit.skipped_test_count() > 0 && unit.successful_test_count() == 0 && unit.failed_test_count() == 0;
        std::vector<std::string> lines;
        const std::string program = program_invocation_short_name;
        if (nothingRan) {
            std::string why;
            // The set holds a reason once and in sorted order: ten tests skipped for "needs root"
            // name it once.
            for (const std::string& reason : reasons_)
                why += (why.empty() ? "" : "; ") + reason;
            lines.push_back("suite " + program + ":" + suiteOf(unit) + ": " + why);
        } else {
            for (const std::string& test : tests_)
                lines.push_back("test " + program + ":" + test);
        }
        for (const std::string& row : rows)
            lines.push_back("row " + program + ":" + row);
        for (const std::string& line : lines)
            std::printf("pelorin: did not run: %s\n", line.c_str());
        if (nothingRan)
            std::printf("%.*s\n", int(everyTestSkipped.size()), everyTestSkipped.data());
        std::fflush(stdout);
        write(lines);
    }

    std::vector<std::string> rows;

private:
    static std::string suiteOf(const testing::UnitTest& unit)
    {
        std::string suites;
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const testing::TestSuite* suite = unit.GetTestSuite(i);
            if (suite->should_run())
                suites += (suites.empty() ? "" : ",") + std::string(suite->name());
        }
        return suites;
    }

    // One write per line, so that suites running side by side never interleave theirs.
    static void write(const std::vector<std::string>& lines)
    {
        const char* path = std::getenv("PELORIN_SKIP_LOG");
        // With nothing to report the file is not even created.
        if (!path || !*path || lines.empty())
            return;
        const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        for (const std::string& line : lines) {
            const std::string text = line + "\n";
            ssize_t written;
            // Tried again only when a signal interrupted the call before a byte was written, so no
            // line is doubled.
            do
                written = ::write(fd, text.data(), text.size());
            while (written < 0 && errno == EINTR);
        }
        ::close(fd);
    }

    std::string reason_;
    std::set<std::string> reasons_;
    std::vector<std::string> tests_;
};

// The function-local static gives skipRow() and the start-up constant the same listener, whichever
// asks first.
SkipListener* listener()
{
    // gtest owns and deletes what it is given.
    static SkipListener* const installed = [] {
        auto* made = new SkipListener;
        testing::UnitTest::GetInstance()->listeners().Append(made);
        return made;
    }();
    return installed;
}

// Installed before main, whichever test runs first.
[[maybe_unused]] const SkipListener* const installedAtStart = listener();

} // namespace

void skipRow(std::string_view row, std::string_view why)
{
    const std::string line = currentTest() + " [" + std::string(row) + "]: " + std::string(why);
    std::printf("pelorin: passed over: %s\n", line.c_str());
    listener()->rows.push_back(line);
}

} // namespace pelorin::test
