// The session's budgets, timers and ways of ending.

#include "tests/tools/fs-gate/FsGateClient.h"
#include "tests/tools/support/CaseName.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace pelorin::testing {
namespace {

TEST(FsGateSession, TheOperationAfterTheBudgetIsRefusedAndEndsTheSession)
{
    // The whole batch is sent before a reply is read. It holds ids 1 to 1001, one more than the
    // 1000 operations that the default options allow, so only the last request can hit the limit.
    TempDir dir;
    auto gate = FsGate::on(dir.path());
    gate->hello();
    std::string batch;
    for (std::uint32_t i = 1; i <= 1001; ++i)
        batch += RequestBuilder::list(i).frame();
    gate->send(batch);
    for (std::uint32_t i = 1; i <= 1000; ++i) {
        // The assertions stop the test at the first missing reply, which the next line would
        // otherwise dereference.
        const auto reply = gate->next();
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, complete);
    }
    const auto last = gate->next();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, 1001u);
    EXPECT_EQ(last->status, refused);
    EXPECT_EQ(last->reason(), "operation_limit");
    // An operation refused by the limit still carries a trailer, with all twelve counters at zero.
    EXPECT_EQ(last->trailer(), (std::array<std::uint64_t, 12>{}));
    EXPECT_EQ(exit_code(gate->finish()), 74);
}

// The reply pipe holds a whole reply, up to what an ordinary user may give a pipe, so a large
// read reaches the caller without a hand-over per 64 KiB.
TEST(FsGateSession, TheReplyPipeHoldsAWholeReply)
{
    // Pairs an output limit with the pipe capacity it must lead to. Linux sizes pipes in powers of
    // two: 65000 fits the usual 65536, but a payload of 65536 plus its framing does not and needs
    // 131072. In the last row 2097152 stays at 1048576, the usual ceiling for an unprivileged
    // process.
    struct Case {
        const char* maxOutputBytes;
        int pipeBytes;
    };
    const std::vector<Case> cases = {
        {"1000", 65536},
        {"65000", 65536},
        {"65536", 131072},
        {"524288", 1048576},
        {"2097152", 1048576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxOutputBytes);
        TempDir dir;
        auto gate = FsGate::on(dir.path(), {"--max-output-bytes", c.maxOutputBytes, "--max-file-bytes", "1000"});
        gate->hello();
        // Both ends of a pipe report the same capacity, so the test can ask on its own end. The
        // hello has been read by then, so the tool is already set up.
        EXPECT_EQ(::fcntl(gate->process().out(), F_GETPIPE_SZ), c.pipeBytes);
        EXPECT_EQ(exit_code(gate->finish()), 0);
    }
}

TEST(FsGateSession, NeverWritesMoreThanTheOutputBudget)
{
    TempDir dir;
    write_pattern_file(dir / "f", 5000);
    auto gate = FsGate::on(dir.path(), {"--max-output-bytes", "1000", "--max-file-bytes", "1000", "--max-total-bytes",
                                        "2000"});
    // The hello counts against the session's 2000 bytes too, so the sum starts with it.
    std::size_t written = gate->hello().wireBytes();
    std::vector<Reply> replies;
    for (std::uint32_t i = 1;; ++i) {
        const Reply reply = gate->ask(RequestBuilder::read(i, "f"));
        written += reply.wireBytes();
        replies.push_back(reply);
        if (reply.reason() == "session_output_limit")
            break;
        // The loop has no other bound: a tool that never reports the session limit fails here
        // instead of being asked for ever.
        ASSERT_LT(i, 10u);
        // Whatever the payload took, the reason and trailer still came.
        EXPECT_TRUE(reply.trailer());
        EXPECT_TRUE(reply.field(17));
    }
    EXPECT_LE(written, 2000u);
    ASSERT_EQ(replies.size(), 3u);
    // The 995 data bytes are 1000 less 5, the size of the type byte and four length bytes in front
    // of a field.
    EXPECT_EQ(replies[0].data().size(), 995u);
    EXPECT_EQ(replies[0].reason(), "output_limit");
    // The second read gets only what the hello and the first reply left of the 2000 bytes. It must
    // still be a true prefix of the file.
    EXPECT_LT(replies[1].data().size(), 995u);
    EXPECT_EQ(replies[1].data(), pattern_bytes(0, replies[1].data().size()));
    EXPECT_EQ(replies[2].status, refused);
    EXPECT_EQ(exit_code(gate->finish()), 74);
}

TEST(FsGateSession, TheSessionTimeEndsAWaitingToolByItsAlarm)
{
    TempDir dir;
    // No request follows the hello, so the tool is waiting for input when the 200 ms run out.
    auto gate = FsGate::on(dir.path(), {"--session-ms", "200"});
    gate->hello();
    const auto status = gate->process().waitFor(10s);
    ASSERT_TRUE(status) << "the tool outlived its session";
    // The expected end is death by the signal itself, not an exit status.
    EXPECT_EQ(term_signal(*status), SIGALRM);
}

TEST(FsGateSession, AFailedWriteEndsTheToolWith71)
{
    TempDir dir;
    auto gate = FsGate::on(dir.path());
    gate->hello();
    // The hello must be read before this, so that the reply to the status request is the write
    // that fails. Exit 71 also means that the tool did not die of SIGPIPE.
    gate->process().closeOut();
    gate->send(RequestBuilder::status(1).frame());
    EXPECT_EQ(exit_code(gate->process().wait()), 71);
}

TEST(FsGateSession, InheritedDescriptorsAreClosedAndStandardErrorStaysSilent)
{
    TempDir dir;
    const int extra = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(extra, 0);
    auto args = root_args(dir.path());
    Launch launch;
    launch.program = fs_gate_path();
    launch.args = args;
    // The same file is handed over under a low and a high number, so closing just the first few
    // descriptors would not pass.
    launch.keepFds = {{extra, 7}, {extra, 200}};
    ToolProcess process(launch);
    ::close(extra);

    // This test starts the process without the client class, so it reads the hello by its fixed
    // size and then each reply as a four-byte length and a body.
    std::string hello(124, '\0');
    ASSERT_TRUE(read_exact(process.out(), hello.data(), hello.size()));
    ASSERT_TRUE(write_exact(process.in(), RequestBuilder::status(1).frame()));
    std::string prefix(4, '\0');
    ASSERT_TRUE(read_exact(process.out(), prefix.data(), 4));
    std::string body(get32(prefix, 0), '\0');
    ASSERT_TRUE(read_exact(process.out(), body.data(), body.size()));
    // header 6, then the status field: type, length, three counters; the first is descriptors.
    ASSERT_EQ(static_cast<std::uint8_t>(body[6]), 6);
    // The first counter starts at 6 + 1 + 4 = 11. Had 7 and 200 stayed open, the count would be 6
    // and not 4.
    EXPECT_EQ(get64(body, 11), 4u);
    process.closeIn();
    EXPECT_EQ(exit_code(process.wait()), 0);
    EXPECT_EQ(process.readErr(), "");
}

} // namespace
} // namespace pelorin::testing
