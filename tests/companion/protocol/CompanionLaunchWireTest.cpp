/*
 * Pins down the text form of launch documents: members sorted by name, no white space, integers
 * exact to 64 bits, and at most 8192 bytes. The generic encode and decode are tried on a launch
 * request and on a small record defined here, and encodeReply on whole replies. The reader takes
 * only the canonical spelling, so two texts with the same meaning are not interchangeable. Message
 * types then turn a refusal on this level into their own failure code.
 */
#include "CompanionSamples.h"

#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionLaunchWire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace pelorin {
namespace {

using namespace testing;

// A record of the kind later launch-wire documents carry: 64-bit device and inode numbers.
struct FileRecord {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t offset = 0;
    std::string path;
    bool operator==(const FileRecord&) const = default;
    // The list starts with path and puts inode before device, yet the expected texts run device,
    // inode, offset, path. The writer therefore sorts by name and does not follow this order.
    static auto fields()
    {
        return std::tuple{wire::required("path", &FileRecord::path), wire::required("inode", &FileRecord::inode),
                          wire::required("device", &FileRecord::device),
                          wire::required("offset", &FileRecord::offset)};
    }
};

// Spelled out by hand and not taken from the encoder, so a mistake that the encoder and the
// decoder share would still show.
std::string launchRequestText()
{
    return R"({"expected":{"configSelectionDigest":")" + digest('c') + R"(","hostID":")" + hostID
           + R"(","launchSelectionDigest":")" + digest('b') + R"(","packageDigest":")" + digest('a')
           + R"(","packageRelease":"2025.1-r_1","revision":")" + digest('d')
           + R"("},"operationID":"11111111-1111-1111-1111-111111111111","schema":2})";
}

TEST(CompanionLaunchWire, WritesSortedCompactCanonicalText)
{
    const auto text = CompanionLaunchWire::encode(sampleLaunchRequest());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, launchRequestText());

    // The empty error leaves no trace in the text, and neither do the members that a status
    // without a launch lacks; nothing is written as null.
    const CompanionLaunchReply reply{.schema = 2, .status = availableStatus(), .error = std::nullopt};
    EXPECT_EQ(CompanionLaunchWire::encodeReply(reply),
              R"({"schema":2,"status":{"phase":"available","retirement":"unavailable","selection":{"configSelectionDigest":")"
                  + digest('c') + R"(","hostID":")" + hostID + R"(","launchSelectionDigest":")" + digest('b')
                  + R"(","packageDigest":")" + digest('a') + R"(","packageRelease":"2025.1-r_1","revision":")"
                  + digest('d') + R"("}}})");

    // Slashes are not escaped and text that is not ASCII stays UTF-8.
    const FileRecord file{.device = 1, .inode = 2, .offset = -3, .path = "/tmp/é"};
    EXPECT_EQ(*CompanionLaunchWire::encode(file), R"({"device":1,"inode":2,"offset":-3,"path":"/tmp/é"})");
}

TEST(CompanionLaunchWire, KeepsSixtyFourBitIntegersExact)
{
    // The largest unsigned value does not fit a signed 64-bit integer, and the smallest signed one
    // has no positive counterpart, so reading through the wrong sign or negating afterwards would
    // show up as well.
    const FileRecord file{.device = std::numeric_limits<std::uint64_t>::max(),
                          .inode = 9007199254740993u, // 2^53 + 1: lost by any reader that goes through a double
                          .offset = std::numeric_limits<std::int64_t>::min(),
                          .path = "p"};
    const auto text = CompanionLaunchWire::encode(file);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              R"({"device":18446744073709551615,"inode":9007199254740993,"offset":-9223372036854775808,"path":"p"})");
    EXPECT_EQ(CompanionLaunchWire::decode<FileRecord>(*text).value(), file);
}

TEST(CompanionLaunchWire, ReadsOnlyTheCanonicalForm)
{
    const std::string canonical = launchRequestText();
    // Has to pass first, or the refusals below could not be put down to the change each case
    // makes.
    ASSERT_TRUE(CompanionLaunchWire::decode<CompanionLaunchRequest>(canonical));

    struct Case {
        const char* what;
        std::string document;
        std::optional<CompanionFailure> failure; // empty: the JSON reader's own refusal
    };
    const Case cases[] = {
        {"empty", "", CompanionFailure::responseUnconfirmed},
        {"members out of order",
         replaced(canonical, R"("operationID":"11111111-1111-1111-1111-111111111111","schema":2)",
                  R"("schema":2,"operationID":"11111111-1111-1111-1111-111111111111")"),
         CompanionFailure::responseUnconfirmed},
        {"space after a colon", replaced(canonical, R"("schema":2)", R"("schema": 2)"),
         CompanionFailure::responseUnconfirmed},
        {"line break at the end", canonical + "\n", CompanionFailure::responseUnconfirmed},
        {"schema as 2.0", replaced(canonical, R"("schema":2)", R"("schema":2.0)"), std::nullopt},
        {"schema as 2e0", replaced(canonical, R"("schema":2)", R"("schema":2e0)"), std::nullopt},
        {"lower-case UUID",
         replaced(canonical, "11111111-1111-1111-1111-111111111111", "aaaaaaaa-1111-1111-1111-111111111111"),
         CompanionFailure::responseUnconfirmed},
        {"an extra member", replaced(canonical, R"("schema":2})", R"("schema":2,"zzz":1})"),
         CompanionFailure::responseUnconfirmed},
        {"a duplicate member", replaced(canonical, R"("schema":2})", R"("schema":2,"schema":2})"),
         CompanionFailure::responseUnconfirmed},
        {"an escaped character", replaced(canonical, "2025.1-r_1", R"(2025.1-r\u005f1)"),
         CompanionFailure::responseUnconfirmed},
        {"a missing member", replaced(canonical, R"(,"schema":2})", "}"), std::nullopt},
        {"a member of the wrong type", replaced(canonical, R"("schema":2)", R"("schema":"2")"), std::nullopt},
        {"not JSON", "{\"schema\":", std::nullopt},
        {"a comment", "/**/" + canonical, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = CompanionLaunchWire::decode<CompanionLaunchRequest>(c.document);
        ASSERT_FALSE(decoded) << c.what;
        EXPECT_EQ(decoded.error().failure, c.failure) << c.what;
        // Whatever refused it, the receiver of a request answers "invalidRequest".
        EXPECT_EQ(CompanionLaunchRequest::decode(c.document).error(), CompanionFailure::invalidRequest) << c.what;
        EXPECT_EQ(CompanionLaunchReply::decode(c.document).error(), CompanionFailure::responseUnconfirmed) << c.what;
    }
}

TEST(CompanionLaunchWire, SizeLimitIsEightKilobytesBothWays)
{
    // A path long enough to bring the document to exactly the limit, then one byte past it.
    const std::string frame = R"({"device":1,"inode":2,"offset":3,"path":""})";
    // The frame with an empty path is 43 bytes, so the path gets 8149 letters, each written as one
    // byte without escaping.
    FileRecord file{.device = 1, .inode = 2, .offset = 3, .path = std::string(8192 - frame.size(), 'x')};
    const auto atLimit = CompanionLaunchWire::encode(file);
    ASSERT_TRUE(atLimit);
    ASSERT_EQ(atLimit->size(), 8192u);
    EXPECT_EQ(CompanionLaunchWire::decode<FileRecord>(*atLimit).value(), file);

    // One more letter makes 8193 bytes. The same limit has a code for each direction:
    // invalidRequest when writing, responseUnconfirmed when reading.
    file.path.push_back('x');
    const auto over = CompanionLaunchWire::encode(file);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().failure, CompanionFailure::invalidRequest);
    const auto overText = *atLimit + " ";
    EXPECT_EQ(CompanionLaunchWire::decode<FileRecord>(overText).error().failure, CompanionFailure::responseUnconfirmed);
}

TEST(CompanionLaunchWire, ReplyWritersFallBackToTheUnavailableDocument)
{
    CompanionLaunchReply reply{.schema = 2, .status = runningStatus(), .error = std::nullopt};
    // The release alone is longer than the 8192 bytes allowed. encodeReply returns a plain string
    // with no way to report an error, so it gives the fixed document in place of the status.
    reply.status->selection.packageRelease = std::string(9000, 'r');
    EXPECT_EQ(CompanionLaunchWire::encodeReply(reply), R"({"error":"unavailable","schema":2})");
    reply.status->selection.packageRelease = "\xc3"; // not UTF-8: the writer itself refuses
    EXPECT_EQ(CompanionLaunchWire::encodeReply(reply), R"({"error":"unavailable","schema":2})");
    // and the fixed document is itself canonical, so the app reads the failure it carries
    EXPECT_EQ(CompanionLaunchReply::decode(CompanionLaunchWire::unavailableDocument).error(),
              CompanionFailure::unavailable);
}

} // namespace
} // namespace pelorin
