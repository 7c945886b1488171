// fs-gate's frame layer under arbitrary input: a stream of request frames is split, each body
// validated, its path checked, and a reply assembled within a capacity, as the tool would.
// Every result must keep the protocol's own rules; a broken one traps.

#include "tools/fs-gate/Frames.h"
#include "tools/fs-gate/OpRecord.h"
#include "tools/fs-gate/PathRules.h"
#include "tools/fs-gate/ReplyBuffer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

using namespace pelorin::fsgate;

namespace {

// Traps rather than asserts, so the checks still run in a build with NDEBUG defined.
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The closed set of words parse_request may answer with; a new word in the parser must be added
// here or the first input that reaches it traps. The word frame_length is absent because the loop
// below raises it before any body is parsed.
constexpr std::array<std::string_view, 11> kProtocolErrors = {
    "short_request", "protocol_version", "unknown_op",     "truncated_field", "unknown_field", "field_not_allowed",
    "duplicate_field", "field_width",    "missing_needle", "needle_length",   "missing_path",
};

// A finished frame must read back as a frame: its length, then whole fields to its end.
void check_frame(std::span<const std::uint8_t> frame, std::size_t capacity)
{
    require(frame.size() >= kReplyHeaderBytes);
    // Capacity bounds the ordinary fields; the reserve on top of it is room for what closes a
    // reply, so a finished frame may pass capacity by that much and no more.
    require(frame.size() <= capacity + kReplyReserveBytes);
    // The stored length leaves out its own four bytes: a frame of 30 bytes stores 26.
    require(load_u32(frame.data()) == frame.size() - 4);
    std::size_t at = kReplyHeaderBytes;
    while (at < frame.size()) {
        require(frame.size() - at >= kFieldHeaderBytes);
        const std::uint32_t length = load_u32(frame.data() + at + 1);
        // Compared with what is left before at moves, so at never passes the end, the subtractions
        // cannot wrap, and the loop can only stop exactly on the frame's last byte.
        require(length <= frame.size() - at - kFieldHeaderBytes);
        at += kFieldHeaderBytes + length;
    }
}

void check_path(std::span<const std::uint8_t> path, std::uint64_t maxDepth)
{
    PathComponents components;
    const std::string_view word = split_path(path, maxDepth, components);
    // A word is a refusal and an empty one means success, so components is looked at only after
    // this return.
    if (!word.empty()) {
        require(word.starts_with("path_"));
        return;
    }
    require(components.count <= std::min<std::uint64_t>(maxDepth, kMaxComponents));
    // Where the next component must start. For "a/bc" the items are 0+1 and 2+2, so expected goes
    // 0, 2, 5 and ends one past the size of 4, as if a slash followed the last name. An accepted
    // "a/" would end at 2 instead of 3 and trap.
    std::size_t expected = 0;
    for (std::size_t i = 0; i < components.count; ++i) {
        const auto& c = components.items[i];
        require(c.start == expected);
        require(c.length >= 1 && c.length <= kMaxNameBytes);
        const std::string_view name(reinterpret_cast<const char*>(path.data()) + c.start, c.length);
        require(name != "." && name != "..");
        require(name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos);
        expected = c.start + c.length + 1;
    }
    require(components.count == 0 ? path.empty() : expected == path.size() + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ReplyBuffer out(4096);
    std::size_t at = 0;
    // at never exceeds size, so this unsigned subtraction cannot wrap; fewer than four bytes left
    // over end the run quietly.
    while (size - at >= 4) {
        const std::uint32_t length = load_u32(data + at);
        at += 4;
        if (!request_length_allowed(length)) {
            out.begin(kReplyHeaderBytes);
            out_reason(out, "frame_length");
            // The reply carries id 0 because no body, and so no id, has been read yet.
            check_frame(out.finish(0, ReplyStatus::protocol_error), kReplyHeaderBytes);
            return 0;
        }
        if (length > size - at)
            return 0;  // the input ends inside the body
        const std::span<const std::uint8_t> body(data + at, length);
        at += length;

        const RequestCheck check = parse_request(body);
        if (!check.error.empty()) {
            require(std::find(kProtocolErrors.begin(), kProtocolErrors.end(), check.error) != kProtocolErrors.end());
            // The id lies in body bytes 2 to 5, so a body under six bytes has none to echo and
            // must report 0.
            require(body.size() >= 6 || check.errorId == 0);
            out.begin(kReplyHeaderBytes);
            out_reason(out, check.error);
            check_frame(out.finish(check.errorId, ReplyStatus::protocol_error), kReplyHeaderBytes);
            // A protocol error ends the stream: later frames in the input are not read.
            return 0;
        }

        const Request& request = check.request;
        require(body.size() >= 6 && request.id == load_u32(body.data() + 2));
        require(static_cast<std::uint8_t>(request.op) == body[1]);
        if (request.op == Op::search)
            require(request.needle && !request.needle->empty() && request.needle->size() <= kMaxNeedleBytes);
        else
            require(!request.needle && !request.results);
        if (request.op == Op::read)
            require(request.path.has_value());
        else
            require(!request.offset && !request.length);
        if (request.op == Op::status)
            require(!request.path && !request.depth);
        // Path and needle are views into the body, not copies, so both ends of each must lie
        // inside it.
        for (const auto* bytes : {&request.path, &request.needle}) {
            if (*bytes)
                require((*bytes)->data() >= body.data() && (*bytes)->data() + (*bytes)->size() <= body.data() + body.size());
        }
        // Depth limits run from 1 to 64: id 0 gives 1, id 63 gives 64, id 64 gives 1 again.
        if (request.path)
            check_path(*request.path, 1 + request.id % 64);

        // Fill a reply of a capacity the input chooses with fields made of its own bytes, then
        // close it as a refused or truncated reply would be.
        const std::size_t capacity = kReplyHeaderBytes + request.id % (out.allocated() - kReplyHeaderBytes - kReplyReserveBytes + 1);
        // Capacity runs from the bare header, when the remainder is 0, up to the allocation less
        // the reserve, so the trailer has room even after a full reply.
        out.begin(capacity);
        const auto payload = request.path.value_or(body);
        // Repeats until a field no longer fits. An empty payload still costs a field header, which
        // is what lets the loop end.
        while (out.out_tlv(ReplyField::entry, payload.data(), payload.size(), false)) {
        }
        require(out.size() <= capacity);
        OpRecord record;
        record.id = request.id;
        // Odd ids take the refusal, which discards the fields already written; even ids keep them
        // and mark the result truncated.
        if (request.id & 1) {
            refuse(record, "output_limit");
            out.drop_fields();
        } else {
            truncate_op(record, "output_limit", true);
        }
        // Written once the record has its outcome and before finish, which is given the status
        // that outcome set.
        out_trailer(out, record);
        check_frame(out.finish(request.id, record.status), capacity);
    }
    return 0;
}
