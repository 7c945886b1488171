/*
 * Checks one request body and turns it into a Request. parse_request reads the fixed header, then
 * walks the typed fields in a single pass, using allowed_in and fixed_width as the per-field
 * rules, and last tests what each operation requires. The first failed check stops parsing, so the
 * order of the checks decides which error word is reported.
 */
#include "tools/fs-gate/Frames.h"

namespace pelorin::fsgate {

namespace {

constexpr std::size_t kRequestHeaderBytes = 6;  // version, operation, id

bool allowed_in(RequestField field, Op op)
{
    // A status request takes no fields, so each field type gives false for it.
    switch (field) {
    case RequestField::path:
        return op == Op::read || op == Op::list || op == Op::search;
    case RequestField::offset:
    case RequestField::length:
        return op == Op::read;
    case RequestField::needle:
    case RequestField::results:
        return op == Op::search;
    case RequestField::depth:
        return op == Op::list || op == Op::search;
    }
    return false;
}

// The width a fixed-width field must have; 0 for fields of any width.
std::size_t fixed_width(RequestField field)
{
    switch (field) {
    case RequestField::offset:
        return 8;
    case RequestField::length:
    case RequestField::depth:
    case RequestField::results:
        return 4;
    case RequestField::path:
    case RequestField::needle:
        return 0;
    }
    return 0;
}

} // namespace

RequestCheck parse_request(std::span<const std::uint8_t> body)
{
    RequestCheck check;
    const auto fail = [&](std::string_view word) -> RequestCheck& {
        check.error = word;
        return check;
    };
    if (body.size() < kRequestHeaderBytes)
        return fail("short_request");
    // Read before the version check so that later errors carry the request's id; a body too short
    // to hold one leaves it 0.
    check.errorId = load_u32(body.data() + 2);
    if (body[0] != kProtocolVersion)
        return fail("protocol_version");
    if (body[1] < 1 || body[1] > 4)
        return fail("unknown_op");

    Request& request = check.request;
    request.op = static_cast<Op>(body[1]);
    request.id = check.errorId;

    // One bit per field type already met; types run from 1 to 6, so the shift stays in range.
    unsigned seen = 0;
    std::size_t at = kRequestHeaderBytes;
    while (at < body.size()) {
        const std::size_t left = body.size() - at;
        if (left < kFieldHeaderBytes)
            return fail("truncated_field");
        const std::uint8_t type = body[at];
        const std::uint32_t width = load_u32(body.data() + at + 1);
        // Comparing with the bytes left avoids adding to an untrusted width. With 13 bytes left, a
        // width of 8 passes and 9 fails.
        if (width > left - kFieldHeaderBytes)
            return fail("truncated_field");
        if (type < 1 || type > 6)
            return fail("unknown_field");
        const auto field = static_cast<RequestField>(type);
        if (!allowed_in(field, request.op))
            return fail("field_not_allowed");
        if (seen & (1u << type))
            return fail("duplicate_field");
        seen |= 1u << type;
        const std::size_t fixed = fixed_width(field);
        if (fixed != 0 && width != fixed)
            return fail("field_width");

        const std::uint8_t* value = body.data() + at + kFieldHeaderBytes;
        switch (field) {
        case RequestField::path:
            // Points into body without copying, so the buffer must outlive the request. A width of
            // 0 gives a path that is present but empty.
            request.path = std::span(value, width);
            break;
        case RequestField::offset:
            request.offset = load_u64(value);
            break;
        case RequestField::length:
            request.length = load_u32(value);
            break;
        case RequestField::needle:
            request.needle = std::span(value, width);
            break;
        case RequestField::depth:
            request.depth = load_u32(value);
            break;
        case RequestField::results:
            request.results = load_u32(value);
            break;
        }
        // A 3-byte path at offset 6 has its value at 11 and the next field at 14.
        at += kFieldHeaderBytes + width;
    }

    // The optional keeps an absent needle apart from an empty one, which gets its own word below.
    if (request.op == Op::search && !request.needle)
        return fail("missing_needle");
    if (request.op == Op::search && (request.needle->empty() || request.needle->size() > kMaxNeedleBytes))
        return fail("needle_length");
    if (request.op == Op::read && !request.path)
        return fail("missing_path");
    return check;
}

} // namespace pelorin::fsgate
