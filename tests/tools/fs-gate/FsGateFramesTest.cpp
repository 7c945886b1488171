// The frame protocol: how requests are read and validated, and how the session ends.

#include "tests/tools/fs-gate/FsGateClient.h"
#include "tests/tools/support/CaseName.h"

#include <gtest/gtest.h>

namespace pelorin::testing {
namespace {

// Sends whole, damaged and cut-off frames to the gate tool and checks the replies and the exit
// status. The small helpers build frames byte by byte, so that they can break rules which a
// request builder would keep. A malformed request must bring one protocol_error reply and end the
// session with status 65, whereas a well-formed request that cannot be served is refused and the
// session goes on. Further tests cover the largest valid sizes, the order of replies and the
// points at which input may end.
struct ProtocolErrorCase {
    const char* name;
    std::string frame;  // everything sent after the hello
    std::uint32_t id;  // in the protocol_error reply
    const char* reason;
    friend void PrintTo(const ProtocolErrorCase& c, std::ostream* os) { *os << c.name; }
};

// The length counts the body only, not its own four bytes: a six-byte status request takes ten
// bytes on the wire.
std::string framed(const std::string& body)
{
    return be32(static_cast<std::uint32_t>(body.size())) + body;
}

// Version, operation and id make up the six bytes that every valid body starts with. Nothing is
// checked here, so wrong versions and operations can be built.
std::string header(std::uint8_t version, std::uint8_t op, std::uint32_t id)
{
    return std::string{static_cast<char>(version), static_cast<char>(op)} + be32(id);
}

// A field is one type byte, a four-byte length and the value, so tlv(5, be32(1)) is nine bytes
// long. The cast to char makes the first plus join text.
std::string tlv(std::uint8_t type, const std::string& value)
{
    return static_cast<char>(type) + be32(static_cast<std::uint32_t>(value.size())) + value;
}

class FsGateProtocolError : public ::testing::TestWithParam<ProtocolErrorCase> {};

TEST_P(FsGateProtocolError, RepliesWithTheReasonOnlyAndExits65)
{
    TempDir dir;
    write_file(dir / "f", "content");
    auto gate = FsGate::on(dir.path());
    gate->hello();
    // A valid request after the bad one must never be answered.
    gate->send(GetParam().frame + RequestBuilder::status(99).frame());
    // Both frames went out in one write, so the valid one is already waiting when the bad one is
    // judged.
    const auto reply = gate->next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, protocol_error);
    // The id is 0 where the frame length is wrong or the body is too short to hold an id.
    EXPECT_EQ(reply->id, GetParam().id);
    EXPECT_EQ(reply->fieldTypes(), std::vector<std::uint8_t>{1});
    EXPECT_EQ(reply->reason(), GetParam().reason);
    // No second reply comes: the session is over and request 99 stays unanswered.
    EXPECT_FALSE(gate->next());
    EXPECT_EQ(exit_code(gate->finish()), 65);
}

// Four different bytes, so an id echoed in the wrong byte order would not compare equal.
const std::string kStatusHeader = header(1, 4, 0x01020304);
const std::string kReadHeader = header(1, 1, 7);
const std::string kSearchHeader = header(1, 3, 8);

// Several rows lie just past an edge: five bytes where a header needs six, a length of 8193 and a
// needle of 1025, while ValidEdgesAreServed sends 8192 and 1024. Where a string holds zero bytes,
// its length is given so that it does not stop at the first. An offset takes eight bytes and a
// length four, so the two width rows swap them. Types 4 and 5 in a read are known but not allowed
// there, which differs from an unknown type.
INSTANTIATE_TEST_SUITE_P(
    Requests, FsGateProtocolError,
    ::testing::Values(
        ProtocolErrorCase{"length_zero", be32(0), 0, "frame_length"},
        ProtocolErrorCase{"length_8193", be32(8193) + std::string(8193, '\0'), 0, "frame_length"},
        ProtocolErrorCase{"length_huge", be32(0xffffffff), 0, "frame_length"},
        ProtocolErrorCase{"short_request", framed(std::string("\x01\x04\x00\x00\x00", 5)), 0, "short_request"},
        ProtocolErrorCase{"one_byte", framed("\x01"), 0, "short_request"},
        ProtocolErrorCase{"version", framed(header(2, 4, 42)), 42, "protocol_version"},
        ProtocolErrorCase{"op_zero", framed(header(1, 0, 43)), 43, "unknown_op"},
        ProtocolErrorCase{"op_five", framed(header(1, 5, 44)), 44, "unknown_op"},
        ProtocolErrorCase{"field_header_cut", framed(kStatusHeader + std::string("\x01\x00\x00", 3)), 0x01020304,
                          "truncated_field"},
        ProtocolErrorCase{"value_past_body", framed(kReadHeader + static_cast<char>(1) + be32(10) + "abc"), 7,
                          "truncated_field"},
        // The cut is found before the type is looked at.
        ProtocolErrorCase{"unknown_and_cut", framed(kReadHeader + static_cast<char>(9) + be32(10)), 7,
                          "truncated_field"},
        ProtocolErrorCase{"unknown_field", framed(kReadHeader + tlv(7, "x")), 7, "unknown_field"},
        ProtocolErrorCase{"field_type_zero", framed(kReadHeader + tlv(0, "")), 7, "unknown_field"},
        ProtocolErrorCase{"needle_in_read", framed(kReadHeader + tlv(1, "f") + tlv(4, "x")), 7, "field_not_allowed"},
        ProtocolErrorCase{"path_in_status", framed(kStatusHeader + tlv(1, "")), 0x01020304, "field_not_allowed"},
        ProtocolErrorCase{"depth_in_read", framed(kReadHeader + tlv(5, be32(1))), 7, "field_not_allowed"},
        ProtocolErrorCase{"two_paths", framed(kReadHeader + tlv(1, "f") + tlv(1, "f")), 7, "duplicate_field"},
        ProtocolErrorCase{"offset_four_bytes", framed(kReadHeader + tlv(1, "f") + tlv(2, be32(0))), 7, "field_width"},
        ProtocolErrorCase{"length_eight_bytes", framed(kReadHeader + tlv(1, "f") + tlv(3, be64(1))), 7, "field_width"},
        // Within one field the width is checked after the duplicate.
        ProtocolErrorCase{"duplicate_before_width", framed(kReadHeader + tlv(2, be64(0)) + tlv(2, "x")), 7,
                          "duplicate_field"},
        ProtocolErrorCase{"missing_needle", framed(kSearchHeader), 8, "missing_needle"},
        ProtocolErrorCase{"empty_needle", framed(kSearchHeader + tlv(4, "")), 8, "needle_length"},
        ProtocolErrorCase{"needle_1025", framed(kSearchHeader + tlv(4, std::string(1025, 'n'))), 8, "needle_length"},
        ProtocolErrorCase{"missing_path", framed(kReadHeader + tlv(2, be64(0))), 7, "missing_path"}),
    CaseName());

TEST(FsGateFrames, ValidEdgesAreServed)
{
    TempDir dir;
    write_file(dir / "f", "content");
    auto gate = FsGate::on(dir.path());
    gate->hello();

    // Six bytes: a status request without fields.
    EXPECT_EQ(gate->ask(RequestBuilder::status(1)).status, complete);
    // A one-byte needle and a 1024-byte one.
    EXPECT_EQ(gate->ask(RequestBuilder::search(2, "c")).matches().size(), 1u);
    // The needle is longer than the whole file, which is no error: the search completes.
    EXPECT_EQ(gate->ask(RequestBuilder::search(3, std::string(1024, 'n'))).status, complete);
    // A frame of exactly 8192 bytes is read; its path is then too long for a path.
    const auto longest = RequestBuilder::list(4).path(std::string(8192 - 11, 'p'));
    // The header takes 6 bytes and the path field's own header 5, which leaves 8181 for the path.
    ASSERT_EQ(longest.body().size(), 8192u);
    const Reply reply = gate->ask(longest);
    EXPECT_EQ(reply.status, refused);
    EXPECT_EQ(reply.reason(), "path_length");
    // An empty path field names the root.
    EXPECT_EQ(gate->ask(RequestBuilder::list(5).path("")).entries(), (std::vector<Entry>{{'f', "f"}}));
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateFrames, RepliesComeInOrderWithTheirIds)
{
    TempDir dir;
    write_file(dir / "f", "content");
    auto gate = FsGate::on(dir.path());
    gate->hello();
    std::string batch;
    // Zero, the largest value and a repeated id are all echoed: ids need not be unique or rise.
    const std::vector<std::uint32_t> ids = {5, 0, 0xffffffff, 5, 17};
    for (const auto id : ids)
        batch += (id % 2 ? RequestBuilder::read(id, "f") : RequestBuilder::list(id)).frame();
    // All five requests are sent before the first reply is taken, so the tool has to keep their
    // order itself.
    gate->send(batch);
    for (const auto id : ids) {
        const auto reply = gate->next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->id, id);
        EXPECT_EQ(reply->status, complete);
    }
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

struct EndCase {
    const char* name;
    // Sent straight after one whole status frame; empty means that the input ends at the frame
    // boundary.
    std::string tail;
    int status;
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class FsGateEndOfInput : public ::testing::TestWithParam<EndCase> {};

TEST_P(FsGateEndOfInput, OnlyACleanEndAtAFrameBoundaryIsSuccess)
{
    TempDir dir;
    auto gate = FsGate::on(dir.path());
    gate->hello();
    gate->send(RequestBuilder::status(1).frame() + GetParam().tail);
    // The complete request is answered even when a broken tail follows it.
    ASSERT_TRUE(gate->next());
    EXPECT_EQ(exit_code(gate->finish()), GetParam().status);
    // A cut frame gets no protocol_error reply; only the exit status tells of it.
    EXPECT_FALSE(gate->next());
}

// The second row stops after two of the four length bytes. The third announces a body of six bytes
// and sends two.
INSTANTIATE_TEST_SUITE_P(Ends, FsGateEndOfInput,
                         ::testing::Values(EndCase{"boundary", "", 0}, EndCase{"inside_length", std::string(2, '\0'), 65},
                                           EndCase{"inside_body", be32(6) + "\x01\x04", 65}),
                         CaseName());

} // namespace
} // namespace pelorin::testing
