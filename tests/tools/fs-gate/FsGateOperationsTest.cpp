// The four operations and the limits each one meets.

#include "tests/tools/fs-gate/FsGateClient.h"
#include "tests/tools/support/CaseName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace pelorin::testing {
namespace {

// Checks what the gate tool answers to read, list, search and status requests, above all at the
// edges where one more byte, entry or match changes the outcome. A limit that cuts an answer short
// gives the status truncated, a reason and whatever was gathered, while a refusal has no payload.
// Limits are command-line options set low when the tool starts, so a test that compares several
// settings or trees starts a tool for each. Counters in the replies show how much work was done,
// and the last test adds up reply sizes to check the tool's own totals.
constexpr std::uint64_t k2pow63 = std::uint64_t(1) << 63;

struct ReadCase {
    const char* name;
    std::size_t fileSize;
    std::vector<std::string> options;
    // Left empty, the field is not sent at all. That differs from sending 0: the length_zero row
    // asks for no bytes and gets none.
    std::optional<std::uint64_t> offset;
    std::optional<std::uint32_t> length;
    std::uint8_t status;
    const char* reason;
    std::size_t dataOffset;  // where the returned bytes start in the file
    std::size_t dataSize;
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class FsGateRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FsGateRead, ReturnsTheBytesTheLimitsAllow)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    // The contents are known by position, so pattern_bytes can rebuild the expected slice from
    // offset and size.
    write_pattern_file(dir / "f", c.fileSize);
    auto gate = FsGate::on(dir.path(), c.options);
    gate->hello();
    auto request = RequestBuilder::read(9, "f");
    if (c.offset)
        request.offset(*c.offset);
    if (c.length)
        request.length(*c.length);
    const Reply reply = gate->ask(request);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.reason(), c.reason);
    // Holds for the refused row as well, where the file is opened although no data is returned.
    EXPECT_EQ(reply.counter(files_opened), 1u);
    if (c.status == refused) {
        EXPECT_EQ(reply.fieldTypes(), (std::vector<std::uint8_t>{1, 2}));
    } else {
        EXPECT_EQ(reply.data(), pattern_bytes(c.dataOffset, c.dataSize));
        // The reply gives the size of the whole file and the offset asked for, or 0 when none was
        // sent.
        EXPECT_EQ(reply.size(), std::make_pair(std::uint64_t(c.fileSize), c.offset.value_or(0)));
        // Nothing is read beyond the bytes returned, so a limit caps the reading and not just the
        // reply.
        EXPECT_EQ(reply.counter(bytes_read), c.dataSize);
    }
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

const std::vector<std::string> kSmallFile = {"--max-file-bytes", "1000"};
// The data field's 5-byte header counts against max-output-bytes: 4091 file bytes fit in 4096.
const std::vector<std::string> kFitsOutput = {"--max-output-bytes", "4096", "--max-file-bytes", "4091"};
// The file limit allows 4096 bytes but the output has room for 4091 after the field header, so the
// output limit is met first.
const std::vector<std::string> kSmallOutput = {"--max-output-bytes", "4096", "--max-file-bytes", "4096"};

// Complete means that the end of the file was reached. A slice of 10 bytes from offset 5 stops at
// 15 of 26 and is truncated, while 100 bytes from offset 20 return the last 6 and are complete. A
// requested length over the ceiling is refused even for a file of 26 bytes, instead of being
// lowered silently. An offset of 2^63 is one more than a signed 64-bit file offset can hold, and
// is truncated with no data rather than refused.
INSTANTIATE_TEST_SUITE_P(
    Limits, FsGateRead,
    ::testing::Values(
        ReadCase{"whole", 26, {}, {}, {}, complete, "", 0, 26},
        ReadCase{"empty_file", 0, {}, {}, {}, complete, "", 0, 0},
        ReadCase{"several_chunks", 200000, {}, {}, {}, complete, "", 0, 200000},
        ReadCase{"default_ceiling", 300000, {}, {}, {}, truncated, "file_limit", 0, 262144},
        ReadCase{"at_file_limit", 1000, kSmallFile, {}, {}, complete, "", 0, 1000},
        ReadCase{"one_over_file_limit", 1001, kSmallFile, {}, {}, truncated, "file_limit", 0, 1000},
        ReadCase{"length_zero", 26, {}, {}, 0, truncated, "requested_limit", 0, 0},
        ReadCase{"slice", 26, {}, 5, 10, truncated, "requested_limit", 5, 10},
        ReadCase{"length_past_end", 26, {}, 20, 100, complete, "", 20, 6},
        ReadCase{"offset_beyond_end", 26, {}, 100, {}, complete, "", 0, 0},
        ReadCase{"length_at_ceiling", 1000, kSmallFile, {}, 1000, complete, "", 0, 1000},
        ReadCase{"length_over_ceiling", 26, kSmallFile, {}, 1001, refused, "limit_exceeds_ceiling", 0, 0},
        ReadCase{"at_output_limit", 4091, kFitsOutput, {}, {}, complete, "", 0, 4091},
        ReadCase{"one_over_at_output_limit", 4092, kFitsOutput, {}, {}, truncated, "file_limit", 0, 4091},
        ReadCase{"one_over_output_limit", 4092, kSmallOutput, {}, {}, truncated, "output_limit", 0, 4091},
        // The wanted bytes are cut to the room before reading, so the cut is reported even
        // when the file would have fitted.
        ReadCase{"wanted_over_output_limit", 10, kSmallOutput, {}, {}, truncated, "output_limit", 0, 10},
        ReadCase{"offset_range", 26, {}, k2pow63, {}, truncated, "offset_range", 0, 0}),
    CaseName());

TEST(FsGateRead, TheRootAndDirectoriesAreNotRead)
{
    TempDir dir;
    make_dirs(dir / "sub");
    auto gate = FsGate::on(dir.path());
    gate->hello();
    // The empty path names the root, which is refused like any other directory.
    for (const char* path : {"", "sub"}) {
        const Reply reply = gate->ask(RequestBuilder::read(1, path));
        EXPECT_EQ(reply.status, refused) << path;
        EXPECT_EQ(reply.reason(), "is_directory") << path;
    }
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

// root/a.txt, root/sub/b.txt, root/sub/deep/c.txt, root/link -> a.txt, root/fifo
void make_tree(const TempDir& dir)
{
    write_file(dir / "a.txt", "alpha\n");
    make_dirs(dir / "sub/deep");
    write_file(dir / "sub/b.txt", "beta\n");
    write_file(dir / "sub/deep/c.txt", "gamma\n");
    std::filesystem::create_symlink("a.txt", dir / "link");
    // An ASSERT macro returns from the function it is in, so this helper has to return void.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
}

TEST(FsGateList, WalksDepthFirstAndReportsEveryKindWithoutFollowingLinks)
{
    TempDir dir;
    make_tree(dir);
    auto gate = FsGate::on(dir.path());
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::list(3));
    EXPECT_EQ(reply.status, complete) << reply.reason();
    const auto entries = reply.entries();
    const std::set<std::pair<char, std::string>> expected = {{'f', "a.txt"},       {'d', "sub"},  {'f', "sub/b.txt"},
                                                             {'d', "sub/deep"},    {'l', "link"}, {'o', "fifo"},
                                                             {'f', "sub/deep/c.txt"}};
    // Compared as a set because the file system decides the order of entries within a directory.
    // The size check that follows catches an entry sent twice, which a set would hide.
    std::set<std::pair<char, std::string>> seen;
    for (const Entry& e : entries)
        seen.emplace(e.kind, e.path);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(entries.size(), expected.size());
    // Pre-order: a directory comes before everything in it, and its contents come together.
    const auto position = [&](const std::string& path) {
        // Gives the index of the entry, or the number of entries when the path is missing.
        return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == path; }) - entries.begin();
    };
    EXPECT_LT(position("sub"), position("sub/b.txt"));
    EXPECT_LT(position("sub/deep"), position("sub/deep/c.txt"));
    // sub/deep holds a single file, so nothing may come between the two.
    EXPECT_EQ(std::abs(position("sub/deep/c.txt") - position("sub/deep")), 1);

    EXPECT_EQ(reply.counter(entries_seen), 7u);
    EXPECT_EQ(reply.counter(directories_opened), 2u);  // the root itself is not counted
    EXPECT_EQ(reply.counter(symlinks), 1u);
    EXPECT_EQ(reply.counter(special_files), 1u);
    // The kinds are found without opening a file.
    EXPECT_EQ(reply.counter(files_opened), 0u);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateList, ASubdirectoryListsUnderItsOwnPath)
{
    TempDir dir;
    make_tree(dir);
    auto gate = FsGate::on(dir.path());
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::list(3).path("sub"));
    EXPECT_EQ(reply.status, complete);
    std::set<std::string> paths;
    for (const Entry& e : reply.entries())
        paths.insert(e.path);
    // Paths are given from the root and not from the listed directory, and sub itself is not an
    // entry.
    EXPECT_EQ(paths, (std::set<std::string>{"sub/b.txt", "sub/deep", "sub/deep/c.txt"}));
    // Counts sub and sub/deep: a starting directory named by a path is counted, unlike the root.
    EXPECT_EQ(reply.counter(directories_opened), 2u);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

struct WalkRefusal {
    const char* name;
    // Called inside the test, so the request is built when the case runs and not when the table is
    // set up.
    std::function<RequestBuilder()> request;
    const char* reason;
    friend void PrintTo(const WalkRefusal& c, std::ostream* os) { *os << c.name; }
};

class FsGateWalkRefusal : public ::testing::TestWithParam<WalkRefusal> {};

TEST_P(FsGateWalkRefusal, RefusesWithoutPayload)
{
    TempDir dir;
    make_tree(dir);
    auto gate = FsGate::on(dir.path());
    gate->hello();
    const Reply reply = gate->ask(GetParam().request());
    EXPECT_EQ(reply.status, refused);
    EXPECT_EQ(reply.reason(), GetParam().reason);
    EXPECT_EQ(reply.fieldTypes(), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

// A depth of 0 has a reason of its own, whereas a result limit of 0 is valid in a search. 33 and
// 501 are over the ceilings that hold when the tool gets no options. Links and fifos are refused
// as starting points, although a walk that meets them merely reports them.
INSTANTIATE_TEST_SUITE_P(
    Fields, FsGateWalkRefusal,
    ::testing::Values(
        WalkRefusal{"depth_zero", [] { return RequestBuilder::list(1).depth(0); }, "depth_range"},
        WalkRefusal{"depth_over", [] { return RequestBuilder::list(1).depth(33); }, "depth_exceeds_ceiling"},
        WalkRefusal{"search_depth_over", [] { return RequestBuilder::search(1, "a").depth(33); },
                    "depth_exceeds_ceiling"},
        WalkRefusal{"results_over", [] { return RequestBuilder::search(1, "a").results(501); }, "results_exceed_ceiling"},
        WalkRefusal{"list_a_file", [] { return RequestBuilder::list(1).path("a.txt"); }, "not_directory"},
        WalkRefusal{"list_a_link", [] { return RequestBuilder::list(1).path("link"); }, "symlink"},
        WalkRefusal{"list_a_fifo", [] { return RequestBuilder::list(1).path("fifo"); }, "special_file"},
        WalkRefusal{"list_missing", [] { return RequestBuilder::list(1).path("nothing"); }, "not_found"},
        WalkRefusal{"search_missing", [] { return RequestBuilder::search(1, "a").path("sub/nothing"); }, "not_found"}),
    CaseName());

TEST(FsGateList, DepthOneListsButDoesNotEnter)
{
    TempDir dir;
    make_dirs(dir / "sub");
    write_file(dir / "sub/inner", "x");
    auto gate = FsGate::on(dir.path());
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::list(1).depth(1));
    EXPECT_EQ(reply.status, truncated);
    EXPECT_EQ(reply.reason(), "depth_limit");
    // The directory itself is still listed; the truncated status tells the caller that its
    // contents were left out.
    EXPECT_EQ(reply.entries(), (std::vector<Entry>{{'d', "sub"}}));
    EXPECT_EQ(reply.counter(depth_limited), 1u);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateList, StopsPastMaxEntries)
{
    // Three files fill the limit exactly and the answer is complete. Only a fourth, which is
    // neither listed nor counted, makes it truncated.
    for (const int files : {3, 4}) {
        TempDir dir;
        for (int i = 0; i < files; ++i)
            write_file(dir / ("f" + std::to_string(i)), "");
        auto gate = FsGate::on(dir.path(), {"--max-entries", "3"});
        gate->hello();
        const Reply reply = gate->ask(RequestBuilder::list(1));
        EXPECT_EQ(reply.entries().size(), 3u) << files;
        EXPECT_EQ(reply.counter(entries_seen), 3u) << files;
        EXPECT_EQ(reply.status, files == 3 ? complete : truncated) << files;
        EXPECT_EQ(reply.reason(), files == 3 ? "" : "entry_limit") << files;
        EXPECT_EQ(exit_code(gate->finish()), 0);
    }
}

TEST(FsGateList, PayloadStaysWithinMaxOutputBytesAndTheTrailerStillComes)
{
    TempDir dir;
    // Adding 100 keeps the numbers at three digits, so every name is 8 bytes long and the count
    // below does not depend on the listing order.
    for (int i = 0; i < 50; ++i)
        write_file(dir / ("file-" + std::to_string(100 + i)), "");
    auto gate = FsGate::on(dir.path(), {"--max-output-bytes", "100", "--max-total-bytes", "100000"});
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::list(1));
    EXPECT_EQ(reply.status, truncated);
    EXPECT_EQ(reply.reason(), "output_limit");
    std::size_t payload = 0;
    for (const auto& [type, value] : reply.fields) {
        // Type 32 is an entry. The 5 bytes are the field header, which counts against the limit
        // along with the value.
        if (type == 32)
            payload += 5 + value.size();
    }
    // Each entry takes 5 + 1 + 8 bytes: seven fit in 100.
    EXPECT_EQ(reply.entries().size(), 7u);
    // Seven entries take 98 bytes and an eighth would make 112. The trailer is not part of this
    // sum, so it can follow a full payload.
    EXPECT_LE(payload, 100u);
    EXPECT_TRUE(reply.trailer());
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateSearch, MatchesNeverOverlap)
{
    TempDir dir;
    write_file(dir / "f", "aaaa");
    auto gate = FsGate::on(dir.path());
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::search(1, "aa"));
    EXPECT_EQ(reply.status, complete);
    const auto matches = reply.matches();
    ASSERT_EQ(matches.size(), 2u);
    // After a match at 0 the search goes on at 2, behind the match. Overlapping matches would also
    // include offset 1.
    EXPECT_EQ(matches[0].offset, 0u);
    EXPECT_EQ(matches[1].offset, 2u);
    EXPECT_EQ(matches[0].path, "f");
    EXPECT_EQ(reply.counter(files_opened), 1u);
    EXPECT_EQ(reply.counter(bytes_read), 4u);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

// Matches across the 65536-byte read boundary are found once, at the right line, for short
// needles and for the longest one.
TEST(FsGateSearch, AMatchAcrossAReadBoundaryIsFoundOnceOnItsLine)
{
    for (const std::size_t needleLength : {std::size_t(6), std::size_t(1024)}) {
        TempDir dir;
        // The first and last characters occur nowhere else in the needle, so a match shifted by a
        // few bytes is impossible.
        const std::string needle = "N" + std::string(needleLength - 2, '=') + "E";
        std::string content;
        while (content.size() < 65536 - needleLength / 2 - 3)
            content += std::string(99, '.') + "\n";
        // Puts half the needle on each side of the boundary: with 6 bytes it starts at 65533 and
        // ends at 65539, with 1024 it starts at 65024. The loop has overshot this size, so the
        // resize cuts the filler in the middle of a line.
        content.resize(65536 - needleLength / 2);
        const std::size_t at = content.size();
        // Lines count from 1, so the number is one more than the newlines before the match: 656
        // for the short needle and 651 for the long one.
        const std::uint64_t line = 1 + static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n'));
        content += needle + "\ntail " + needle + "\n";
        write_file(dir / "f", content);

        auto gate = FsGate::on(dir.path());
        gate->hello();
        const Reply reply = gate->ask(RequestBuilder::search(1, needle));
        EXPECT_EQ(reply.status, complete) << reply.reason();
        const auto matches = reply.matches();
        ASSERT_EQ(matches.size(), 2u) << needleLength;
        EXPECT_EQ(matches[0].offset, at);
        EXPECT_EQ(matches[0].line, line);
        // The 6 bytes are the newline after the first needle and the five characters of "tail ".
        EXPECT_EQ(matches[1].offset, at + needleLength + 6);
        EXPECT_EQ(matches[1].line, line + 1);
        // The long needle is returned whole, since the 80-byte bound applies to the text on each
        // side and not to the match.
        EXPECT_EQ(matches[1].snippet, "tail " + needle);
        EXPECT_EQ(exit_code(gate->finish()), 0);
    }
}

TEST(FsGateSearch, SnippetsKeepTheLineWithinEightyBytesEachSide)
{
    TempDir dir;
    const std::string longBefore(100, 'b');
    const std::string longAfter(100, 'c');
    // The last line has no newline, so its snippet has to end at the end of the file.
    write_file(dir / "f", "first\nsome KEY here\n" + longBefore + "KEY" + longAfter + "\nKEY");
    auto gate = FsGate::on(dir.path());
    gate->hello();
    const auto matches = gate->ask(RequestBuilder::search(1, "KEY")).matches();
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].line, 2u);
    EXPECT_EQ(matches[0].snippet, "some KEY here");
    EXPECT_EQ(matches[1].line, 3u);
    // Keeps the 80 bytes nearest the match on either side, dropping 20 of each run of 100.
    EXPECT_EQ(matches[1].snippet, std::string(80, 'b') + "KEY" + std::string(80, 'c'));
    EXPECT_EQ(matches[2].line, 4u);
    EXPECT_EQ(matches[2].snippet, "KEY");
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateSearch, ResultLimitStopsAtTheNextMatch)
{
    TempDir dir;
    write_file(dir / "f", "x x x");
    auto gate = FsGate::on(dir.path());
    gate->hello();
    // With a limit of 0 the first match already stops the search and none is returned.
    const Reply none = gate->ask(RequestBuilder::search(1, "x").results(0));
    EXPECT_EQ(none.status, truncated);
    EXPECT_EQ(none.reason(), "result_limit");
    EXPECT_TRUE(none.matches().empty());
    const Reply two = gate->ask(RequestBuilder::search(2, "x").results(2));
    EXPECT_EQ(two.reason(), "result_limit");
    EXPECT_EQ(two.matches().size(), 2u);
    const Reply three = gate->ask(RequestBuilder::search(3, "x").results(3));
    // Reaching the limit is not enough to truncate: only a match beyond it does, and the file has
    // exactly three.
    EXPECT_EQ(three.status, complete);
    EXPECT_EQ(three.matches().size(), 3u);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateSearch, ScanFileLimitStrikesAtTheLimitEvenWhenTheFileEndsThere)
{
    for (const std::size_t size : {std::size_t(999), std::size_t(1000)}) {
        TempDir dir;
        // The mark is the last byte of the file, so finding it shows that the file was scanned to
        // its end.
        write_file(dir / "f", std::string(size - 1, '.') + "!");
        auto gate = FsGate::on(dir.path(), {"--max-scan-file-bytes", "1000"});
        gate->hello();
        const Reply reply = gate->ask(RequestBuilder::search(1, "!"));
        EXPECT_EQ(reply.matches().size(), 1u) << size;
        // At 1000 bytes nothing was missed, yet the answer is truncated, because the scan stops at
        // the limit without finding out that the file ends there.
        EXPECT_EQ(reply.status, size == 1000 ? truncated : complete) << size;
        EXPECT_EQ(reply.reason(), size == 1000 ? "scan_file_limit" : "") << size;
        EXPECT_EQ(reply.counter(scan_file_limited), size == 1000 ? 1u : 0u) << size;
        EXPECT_EQ(exit_code(gate->finish()), 0);
    }
}

TEST(FsGateSearch, ScanFileLimitLeavesTheFileButTheWalkGoesOn)
{
    TempDir dir;
    write_file(dir / "big", std::string(3000, '.') + "!");
    write_file(dir / "small", "!");
    auto gate = FsGate::on(dir.path(), {"--max-scan-file-bytes", "1000"});
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::search(1, "!"));
    EXPECT_EQ(reply.reason(), "scan_file_limit");
    ASSERT_EQ(reply.matches().size(), 1u);
    EXPECT_EQ(reply.matches()[0].path, "small");
    // The first 1000 bytes of big and the one byte of small. The mark in big lies at offset 3000
    // and is not reached.
    EXPECT_EQ(reply.counter(bytes_read), 1001u);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateSearch, ScanLimitStopsTheOperation)
{
    TempDir dir;
    make_dirs(dir / "d");
    write_file(dir / "d/one", std::string(1000, '.'));
    write_file(dir / "d/two", std::string(1000, '.'));
    auto gate = FsGate::on(dir.path(), {"--max-scan-bytes", "1500"});
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::search(1, "!").path("d"));
    EXPECT_EQ(reply.status, truncated);
    EXPECT_EQ(reply.reason(), "scan_limit");
    // One file in full and half of the other. As they are the same size, the sum does not depend
    // on which comes first.
    EXPECT_EQ(reply.counter(bytes_read), 1500u);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateSearch, SearchesOneFileByItsPathAndSkipsWhatItMayNotRead)
{
    TempDir dir;
    make_tree(dir);
    write_file(dir / "sub/hard", "alpha");
    // Gives the file a second name, so sub/hard and hard2 both have a link count of 2 and both are
    // passed over.
    ASSERT_EQ(::link((dir / "sub/hard").c_str(), (dir / "hard2").c_str()), 0);
    auto gate = FsGate::on(dir.path());
    gate->hello();
    const Reply one = gate->ask(RequestBuilder::search(1, "eta").path("sub/b.txt"));
    ASSERT_EQ(one.matches().size(), 1u);
    EXPECT_EQ(one.matches()[0].path, "sub/b.txt");
    EXPECT_EQ(one.matches()[0].snippet, "beta");

    // The link to a.txt is not followed, the hard-linked files are not read.
    const Reply all = gate->ask(RequestBuilder::search(2, "alpha"));
    ASSERT_EQ(all.matches().size(), 1u);
    EXPECT_EQ(all.matches()[0].path, "a.txt");
    EXPECT_EQ(all.counter(symlinks), 1u);
    // Counted by name, so one file with two names adds 2.
    EXPECT_EQ(all.counter(hard_links), 2u);
    EXPECT_EQ(all.counter(special_files), 1u);
    // a.txt, sub/b.txt and sub/deep/c.txt. The file opened for the request before is not included,
    // so the counters start afresh with a request.
    EXPECT_EQ(all.counter(files_opened), 3u);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateSearch, MatchesStopAtTheOutputLimit)
{
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += "x\n";
    write_file(dir / "f", lines);
    auto gate = FsGate::on(dir.path(), {"--max-output-bytes", "100", "--max-total-bytes", "100000"});
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::search(1, "x"));
    EXPECT_EQ(reply.status, truncated);
    EXPECT_EQ(reply.reason(), "output_limit");
    // Each match takes 5 + 20 + 1 + 1 bytes: three fit in 100.
    ASSERT_EQ(reply.matches().size(), 3u);
    // Three matches take 81 bytes and a fourth would make 108.
    EXPECT_EQ(reply.matches()[2].line, 3u);
    EXPECT_TRUE(reply.trailer());
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateSearch, TheSoftDeadlineTruncatesALongScan)
{
    TempDir dir;
    for (int i = 0; i < 4; ++i) {
        const std::string path = dir / ("sparse" + std::to_string(i));
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Sets a size of 8 MiB without writing data. The hole reads as zeros, so there is much to
        // scan and no match to find.
        ASSERT_EQ(::ftruncate(fd, 8 << 20), 0);
        ::close(fd);
    }
    // The file limit is raised to the full 8 MiB so that the files offer enough work to outlast
    // one millisecond.
    auto gate = FsGate::on(dir.path(), {"--op-ms", "1", "--max-scan-file-bytes", "8388608"});
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::search(1, "!"));
    EXPECT_EQ(reply.status, truncated);
    EXPECT_EQ(reply.reason(), "time_limit");
    // 4 << 23 is 32 MiB, the size of the four files together, so the scan must have stopped before
    // the end.
    EXPECT_LT(reply.counter(bytes_read), 4u << 23);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateStatus, CountsOperationsBytesAndDescriptors)
{
    TempDir dir;
    make_tree(dir);
    auto gate = FsGate::on(dir.path());
    gate->hello();
    const Reply first = gate->ask(RequestBuilder::status(1));
    EXPECT_EQ(first.status, complete);
    const auto [descriptors, ops, written] = first.statusValues();
    // The status request counts itself.
    EXPECT_EQ(ops, 1u);
    // Bytes written before this reply, which at this point means the hello alone.
    EXPECT_EQ(written, 124u);
    // Standard input, output, error and the root.
    EXPECT_EQ(descriptors, 4u);

    // The reply itself is left out of its own figure, so it is added here for the next status to
    // include.
    std::uint64_t total = 124 + first.wireBytes();
    for (std::uint32_t i = 0; i < 20; ++i) {
        total += gate->ask(RequestBuilder::list(2)).wireBytes();
        total += gate->ask(RequestBuilder::search(3, "a")).wireBytes();
        total += gate->ask(RequestBuilder::read(4, "sub/deep/c.txt")).wireBytes();
        // Refused and failed requests are in the loop on purpose: their replies count too, and an
        // error path that kept a descriptor open would show at the end.
        total += gate->ask(RequestBuilder::read(5, "link")).wireBytes();
        total += gate->ask(RequestBuilder::list(6).path("sub/deep/nothing")).wireBytes();
    }
    const Reply last = gate->ask(RequestBuilder::status(7));
    // 20 rounds of 5 requests and the two status requests make 102 operations. The descriptor
    // count is back at 4, so none of the requests left one open.
    EXPECT_EQ(last.statusValues(), (std::array<std::uint64_t, 3>{4, 102, total}));
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

} // namespace
} // namespace pelorin::testing
