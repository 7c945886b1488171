/*
 * Searches one file for a byte string by reading it in chunks into the shared buffer and keeping a
 * short tail between reads. Each hit becomes one reply field with its file offset, line number,
 * path and a snippet of the surrounding line. Limits are tested before each read and each reported
 * match, and the totals in SearchState carry over from file to file. Positions are kept both as
 * buffer indexes and as file offsets, so the two must move together whenever the tail is shifted.
 */
#include "tools/fs-gate/Search.h"

#include "tools/fs-gate/Operations.h"
#include "tools/fs-gate/OpRecord.h"
#include "tools/fs-gate/ReplyBuffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelorin::fsgate {

namespace {

constexpr std::size_t kContextBytes = 80;
constexpr std::size_t kMatchHeaderBytes = 20;  // offset, line, path length

// Counts newlines from a cursor in the buffer up to a position, so that each byte of a file
// is counted once however many matches it holds.
struct LineCounter {
    std::uint64_t newlines = 0;  // newlines in the file before buffer[index]
    std::size_t index = 0;

    void advance(const std::uint8_t* buffer, std::size_t to)
    {
        // A position at or behind the cursor changes nothing; this happens when the last match
        // lies inside the tail about to be kept.
        if (to > index) {
            newlines += static_cast<std::uint64_t>(std::count(buffer + index, buffer + to, std::uint8_t('\n')));
            index = to;
        }
    }
};

} // namespace

void search_file(OpContext& context, UniqueFd file, std::span<const std::uint8_t> path, SearchState& state)
{
    OpRecord& record = context.record;
    const Limits& limits = context.limits;
    std::uint8_t* const buffer = context.chunk;
    const std::uint8_t* const needle = state.needle.data();
    const std::size_t needleLength = state.needle.size();

    std::size_t carried = 0;  // bytes kept at the front from the previous read
    std::uint64_t bufferOffset = 0;  // file offset of buffer[0]
    std::uint64_t searchedUpTo = 0;  // file offset the previous buffer was searched to
    std::uint64_t lastMatchEnd = 0;
    std::uint64_t fileScanned = 0;
    LineCounter lines;

    while (!record.stop) {
        if (out_of_time(context))
            break;
        if (fileScanned >= limits.maxScanFileBytes) {
            ++record[Counter::scan_file_limited];
            truncate_op(record, "scan_file_limit", false);
            break;
        }
        if (state.scanned >= limits.maxScanBytes) {
            truncate_op(record, "scan_limit", true);
            break;
        }
        // Both limits were tested above, so this is at least 1 and a read of 0 bytes can only mean
        // the end of the file.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
            {limits.maxScanFileBytes - fileScanned, limits.maxScanBytes - state.scanned, kReadChunkBytes}));
        ssize_t got;
        do {
            got = ::read(file.get(), buffer + carried, want);
        } while (got < 0 && errno == EINTR && !record.stop);
        if (got < 0) {
            ++record[Counter::errors];
            truncate_op(record, "unreadable_entries", false);
            break;
        }
        if (got == 0)
            break;
        fileScanned += static_cast<std::uint64_t>(got);
        state.scanned += static_cast<std::uint64_t>(got);
        record[Counter::bytes_read] += static_cast<std::uint64_t>(got);
        const std::size_t filled = carried + static_cast<std::size_t>(got);

        std::size_t at = 0;
        while (!record.stop && filled - at >= needleLength) {
            // Looks only at positions where a whole needle still fits: with 10 bytes filled and a
            // needle of 3, those are 0 to 7. The loop condition keeps this count from wrapping.
            const auto* first =
                static_cast<const std::uint8_t*>(std::memchr(buffer + at, needle[0], filled - needleLength + 1 - at));
            if (!first)
                break;
            at = static_cast<std::size_t>(first - buffer);
            if (std::memcmp(buffer + at, needle, needleLength) != 0) {
                ++at;
                continue;
            }
            // File offsets are compared because the carried tail is searched again from index 0.
            // Say the needle is `aa`, the previous buffer ended at offset 100 and a match at 98
            // was reported: a hit at 99 ends past 100, yet is skipped because it starts before
            // lastMatchEnd.
            const std::uint64_t start = bufferOffset + at;
            const std::uint64_t end = start + needleLength;
            // Already reported from the previous buffer, or overlapping the last match.
            if (end <= searchedUpTo || start < lastMatchEnd) {
                ++at;
                continue;
            }
            // Tested when a further match turns up, so a search with exactly resultLimit matches
            // is not marked as truncated.
            if (state.matches >= state.resultLimit) {
                truncate_op(record, "result_limit", true);
                break;
            }
            lines.advance(buffer, at);

            // The snippet takes up to 80 bytes on each side, cut at the nearest newline. A match
            // at index 200 looks back to 120, one at index 30 to 0. Text after the match ends at
            // filled, since later bytes have not been read yet.
            const std::size_t before = at >= kContextBytes ? at - kContextBytes : 0;
            const auto* newlineBefore = static_cast<const std::uint8_t*>(::memrchr(buffer + before, '\n', at - before));
            const std::size_t snippetStart = newlineBefore ? static_cast<std::size_t>(newlineBefore - buffer) + 1 : before;
            const std::size_t matchEnd = at + needleLength;
            const std::size_t after = std::min(filled, matchEnd + kContextBytes);
            const auto* newlineAfter = static_cast<const std::uint8_t*>(std::memchr(buffer + matchEnd, '\n', after - matchEnd));
            const std::size_t snippetEnd = newlineAfter ? static_cast<std::size_t>(newlineAfter - buffer) : after;
            const std::size_t snippetLength = snippetEnd - snippetStart;

            std::uint8_t* field = context.out.open_field(ReplyField::match, kMatchHeaderBytes + path.size() + snippetLength);
            if (!field) {
                truncate_op(record, "output_limit", true);
                break;
            }
            store_u64(field, start);
            store_u64(field + 8, 1 + lines.newlines);
            store_u32(field + 16, static_cast<std::uint32_t>(path.size()));
            std::memcpy(field + kMatchHeaderBytes, path.data(), path.size());
            std::memcpy(field + kMatchHeaderBytes + path.size(), buffer + snippetStart, snippetLength);
            context.out.close_field(kMatchHeaderBytes + path.size() + snippetLength);

            // Counted only once the field is in the reply, so a match that did not fit is not
            // included.
            ++state.matches;
            lastMatchEnd = end;
            // Going on after the match keeps results from overlapping: `aa` in `aaaa` is reported
            // at 0 and 2.
            at = matchEnd;
        }
        if (record.stop)
            break;

        // Keep the tail so that a match across the read boundary is found, with some context.
        searchedUpTo = bufferOffset + filled;
        // A needle of 5 bytes keeps 84: 4 that may begin a match completed by the next read, and
        // 80 of context before it.
        const std::size_t keep = std::min(needleLength + kContextBytes - 1, filled);
        const std::size_t drop = filled - keep;
        // Newlines in the dropped part must be counted before the move overwrites them. The cursor
        // is then at or past drop, so the subtraction cannot wrap.
        lines.advance(buffer, drop);
        lines.index -= drop;
        std::memmove(buffer, buffer + drop, keep);
        bufferOffset += drop;
        carried = keep;
    }
}

} // namespace pelorin::fsgate
