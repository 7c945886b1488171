// The command line, the hello and the admission of the root.

#include "tests/tools/fs-gate/FsGateClient.h"
#include "tests/tools/support/CaseName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace pelorin::testing {
namespace {

// In the order of the hello's limits field. The first four are depth, file bytes, output bytes and
// total bytes; the seventh is the number of operations and the eighth the time for one.
constexpr std::array<std::uint64_t, 11> kDefaultLimits = {32,    262144, 524288, 16777216, 50000,   500,
                                                          1000,  5000,   600000, 1048576,  67108864};

std::array<std::uint64_t, 11> hello_limits(const Reply& hello)
{
    std::array<std::uint64_t, 11> limits{};
    const auto value = hello.field(3);
    // Eleven 64-bit limits take 88 bytes. Another size records a failure and gives zeros, which
    // match no expected set here.
    if (!value || value->size() != 88) {
        ADD_FAILURE() << "hello without limits";
        return limits;
    }
    for (std::size_t i = 0; i < 11; ++i)
        limits[i] = get64(*value, 8 * i);
    return limits;
}

TEST(FsGateHello, IsExactly124BytesWithTheRootAndTheDefaultLimits)
{
    TempDir dir;
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    auto gate = FsGate::on(dir.path());
    const Reply hello = gate->hello();
    // 4 bytes of length, 6 of header, 5 + 16 for the root's device and inode, and 5 + 88 for the
    // limits make 124.
    EXPECT_EQ(hello.wireBytes(), 124u);
    EXPECT_EQ(hello.version, 1);
    // The order counts too: the root field comes before the limits.
    EXPECT_EQ(hello.fieldTypes(), (std::vector<std::uint8_t>{4, 3}));
    const auto root = hello.field(4);
    ASSERT_TRUE(root);
    EXPECT_EQ(get64(*root, 0), static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(get64(*root, 8), static_cast<std::uint64_t>(st.st_ino));
    EXPECT_EQ(hello_limits(hello), kDefaultLimits);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

// The extra options follow a valid set of root options, so a refusal comes from the extras alone.
// PrintTo makes gtest show the case by its name.
struct UsageCase {
    const char* name;
    std::vector<std::string> extra;
    bool accepted;
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class FsGateUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(FsGateUsage, RefusesABadCommandLineWithStatus64AndWritesNothing)
{
    TempDir dir;
    auto args = root_args(dir.path());
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    FsGate gate(args);
    if (GetParam().accepted) {
        // An accepted command line must give a complete hello, and a session without requests must
        // then end with status 0.
        gate.hello();
        EXPECT_EQ(exit_code(gate.finish()), 0);
        return;
    }
    const int status = gate.finish();
    EXPECT_EQ(exit_code(status), 64);
    // Not even a refused hello is written for a usage error, unlike a root that parses but is not
    // admitted.
    EXPECT_EQ(gate.process().readOut(), "");
    EXPECT_EQ(gate.process().readErr(), "");
}

// Limits are tried on both sides of a bound: depth 64 passes and 65 does not. A limit may be
// repeated, but a bad earlier value is refused even when a good one follows; root options may not
// be repeated. The total must exceed the output limit by at least 522, so with 100000 the value
// 100521 fails and 100522 passes.
INSTANTIATE_TEST_SUITE_P(
    Limits, FsGateUsage,
    ::testing::Values(UsageCase{"depth_zero", {"--max-depth", "0"}, false},
                      UsageCase{"depth_65", {"--max-depth", "65"}, false},
                      UsageCase{"depth_64", {"--max-depth", "64"}, true},
                      UsageCase{"leading_zero", {"--max-depth", "007"}, false},
                      UsageCase{"sign", {"--max-depth", "+7"}, false},
                      UsageCase{"empty_number", {"--max-depth", ""}, false},
                      UsageCase{"unknown_option", {"--max-depthx", "7"}, false},
                      UsageCase{"option_without_value", {"--max-depth"}, false},
                      UsageCase{"repeated_root", {"--root", "/tmp"}, false},
                      UsageCase{"repeated_root_dev", {"--root-dev", "1"}, false},
                      UsageCase{"repeated_limit_each_checked", {"--max-ops", "0", "--max-ops", "5"}, false},
                      UsageCase{"repeated_limit", {"--max-ops", "3", "--max-ops", "5"}, true},
                      UsageCase{"total_one_short", {"--max-output-bytes", "100000", "--max-total-bytes", "100521"}, false},
                      UsageCase{"total_exact", {"--max-output-bytes", "100000", "--max-total-bytes", "100522"}, true},
                      UsageCase{"session_too_long", {"--session-ms", "3600001"}, false},
                      UsageCase{"scan_bytes_ceiling", {"--max-scan-bytes", "268435456"}, true}),
    CaseName());

TEST(FsGateUsage, NeedsAllThreeRootOptionsOnce)
{
    TempDir dir;
    const auto full = root_args(dir.path());
    for (std::size_t drop = 0; drop < 3; ++drop) {
        auto args = full;
        // Options and values alternate, so a drop of 1 erases elements 2 and 3, which are
        // --root-dev and its number.
        args.erase(args.begin() + static_cast<long>(2 * drop), args.begin() + static_cast<long>(2 * drop + 2));
        FsGate gate(args);
        EXPECT_EQ(exit_code(gate.finish()), 64) << "without " << full[2 * drop];
    }
    FsGate none({});
    EXPECT_EQ(exit_code(none.finish()), 64);
}

TEST(FsGateUsage, RootNumbersTakeAny64BitValueButNoMore)
{
    TempDir dir;
    // Zero and the largest value parse; they are simply not this root's numbers.
    for (const char* dev : {"0", "18446744073709551615"}) {
        // The mismatch is reported in a hello with exit status 69, which proves that the number
        // got through parsing. next() is used because hello() expects a complete status.
        FsGate gate({"--root", dir.path(), "--root-dev", dev, "--root-ino", "1"});
        const auto hello = gate.next();
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->reason(), "root_identity_mismatch");
        EXPECT_EQ(exit_code(gate.finish()), 69);
    }
    // This is 2 to the power of 64, one more than the largest value above, so it fails as a usage
    // error with 64.
    FsGate tooBig({"--root", dir.path(), "--root-dev", "18446744073709551616", "--root-ino", "1"});
    EXPECT_EQ(exit_code(tooBig.finish()), 64);
}

TEST(FsGateHello, ReportsTheEffectiveLimits)
{
    TempDir dir;
    auto gate = FsGate::on(dir.path(), {"--max-file-bytes", "900000", "--max-output-bytes", "100000", "--max-total-bytes",
                                        "100522", "--max-ops", "7", "--op-ms", "60000", "--max-depth", "64"});
    const auto limits = hello_limits(gate->hello());
    // The file limit of 900000 comes back as 100000, held down to the output limit. Options that
    // were not given keep their defaults, such as 50000 and 500.
    EXPECT_EQ(limits, (std::array<std::uint64_t, 11>{64, 100000, 100000, 100522, 50000, 500, 7, 60000, 600000,
                                                      1048576, 67108864}));
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

// The root is a function because the temporary directory's path is known only once the test runs.
struct RootCase {
    const char* name;
    std::function<std::string(const TempDir&)> root;  // the --root value
    const char* reason;
    friend void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }
};

class FsGateRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(FsGateRoot, RefusedRootGetsOnlyTheRefusedHelloAndStatus69)
{
    TempDir dir;
    make_dirs(dir / "real/inner");
    write_file(dir / "file", "x");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    struct stat st {};
    // The device and inode are those of real/inner in all cases. Spellings such as "real//inner"
    // lead to that same directory, so they must be refused for their form and not for a mismatch.
    ASSERT_EQ(::stat((dir / "real/inner").c_str(), &st), 0);

    FsGate gate({"--root", GetParam().root(dir), "--root-dev", std::to_string(st.st_dev), "--root-ino",
                 std::to_string(st.st_ino)});
    const auto hello = gate.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->id, 0u);
    EXPECT_EQ(hello->status, refused);
    EXPECT_EQ(hello->fieldTypes(), std::vector<std::uint8_t>{1});
    EXPECT_EQ(hello->reason(), GetParam().reason);
    // Asked before finish() closes the input, so the tool has to end its output by itself after
    // the refusal.
    EXPECT_FALSE(gate.next());
    EXPECT_EQ(exit_code(gate.finish()), 69);
}

// The root_path cases are refused for how the path is written, the others for what is found there.
// link/inner reaches the very directory whose numbers were passed, so an identity check alone
// would admit it. "real" is a proper directory, but its inode is not that of real/inner.
INSTANTIATE_TEST_SUITE_P(
    Admission, FsGateRoot,
    ::testing::Values(
        RootCase{"relative", [](const TempDir&) { return std::string("tmp"); }, "root_path"},
        RootCase{"slash_only", [](const TempDir&) { return std::string("/"); }, "root_path"},
        RootCase{"trailing_slash", [](const TempDir& d) { return d / "real/inner/"; }, "root_path"},
        RootCase{"empty_component", [](const TempDir& d) { return d / "real//inner"; }, "root_path"},
        RootCase{"dot_component", [](const TempDir& d) { return d / "real/./inner"; }, "root_path"},
        RootCase{"parent_component", [](const TempDir& d) { return d / "real/inner/../inner"; }, "root_path"},
        RootCase{"long_component", [](const TempDir& d) { return d / std::string(256, 'n'); }, "root_path"},
        RootCase{"too_long", [](const TempDir&) { return "/" + std::string(4096, 'n'); }, "root_path"},
        RootCase{"missing", [](const TempDir& d) { return d / "real/nothing"; }, "root_open"},
        RootCase{"through_link", [](const TempDir& d) { return d / "link/inner"; }, "root_symlink"},
        RootCase{"file_component", [](const TempDir& d) { return d / "file/inner"; }, "root_not_directory"},
        RootCase{"file_root", [](const TempDir& d) { return d / "file"; }, "root_not_directory"},
        RootCase{"other_directory", [](const TempDir& d) { return d / "real"; }, "root_identity_mismatch"}),
    CaseName());

TEST(FsGateRoot, DeviceMismatchIsRefused)
{
    TempDir dir;
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    // Only the device is off by one while the inode is right, so a check of the inode alone would
    // not catch this.
    FsGate gate({"--root", dir.path(), "--root-dev", std::to_string(st.st_dev + 1), "--root-ino",
                 std::to_string(st.st_ino)});
    const auto hello = gate.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->reason(), "root_identity_mismatch");
    EXPECT_EQ(exit_code(gate.finish()), 69);
}

TEST(FsGateRoot, ARootSwappedAfterTheCallerLookedIsRefused)
{
    TempDir dir;
    make_dirs(dir / "root");
    const auto args = root_args(dir / "root");
    // Renaming keeps the old directory in existence, so its inode number cannot be given to the
    // new one. Were it deleted instead, the number might be reused and the two could look the
    // same.
    std::filesystem::rename(dir / "root", dir / "old");
    make_dirs(dir / "root");
    // The path is valid and names a directory again, so only the numbers taken before the swap
    // give it away.
    FsGate gate(args);
    const auto hello = gate.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->reason(), "root_identity_mismatch");
    EXPECT_EQ(exit_code(gate.finish()), 69);
}

} // namespace
} // namespace pelorin::testing
