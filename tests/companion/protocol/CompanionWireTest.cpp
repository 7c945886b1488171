/*
 * Pins the basic text forms of the protocol: UUIDs, revisions, host ids, failure names and the
 * plain JSON encoder. The first tests feed near misses to the parsers and validators, showing
 * where letter case, length and stray characters matter. The encoder tests compare exact output
 * and then push it past its limits, where a fixed document replaces the result, and finally decode
 * that document as the other end would.
 */
#include "CompanionSamples.h"

#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionInspection.h"
#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionWire.h"
#include "companion/protocol/Uuid.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelorin {
namespace {

using testing::hostID;

TEST(Uuid, ParsesOnlyTheHyphenatedFormInEitherCase)
{
    const std::string lower = "6f1c2d3e-4b5a-4c6d-8e7f-90ab12cd34ef";
    const auto parsed = Uuid::parse(lower);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->lowerText(), lower);
    EXPECT_EQ(parsed->upperText(), "6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF");
    // Both spellings give the same value. The case of the input is not kept, and callers choose it
    // again through lowerText or upperText.
    EXPECT_EQ(Uuid::parse("6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF"), parsed);

    // Covers missing hyphens, braces, a leading space, a letter beyond f, an underscore in place
    // of a hyphen, one digit too few and empty text.
    for (const char* bad : {"6f1c2d3e4b5a4c6d8e7f90ab12cd34ef", "{6f1c2d3e-4b5a-4c6d-8e7f-90ab12cd34ef}",
                            " 6f1c2d3e-4b5a-4c6d-8e7f-90ab12cd34ef", "6f1c2d3e-4b5a-4c6d-8e7f-90ab12cd34eg",
                            "6f1c2d3e-4b5a-4c6d-8e7f_90ab12cd34ef", "6f1c2d3e-4b5a-4c6d-8e7f-90ab12cd34e", ""})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    // Zero parses normally, so code that must not accept it has to test isZero itself.
    EXPECT_TRUE(Uuid::parse(testing::zeroText)->isZero());
    EXPECT_EQ(CompanionLaunchWire::zero.upperText(), testing::zeroText);
}

TEST(CompanionWire, ValidRevision)
{
    struct Case {
        std::optional<std::string> text;
        bool valid;
    };
    // A revision is exactly 64 lower-case hex digits. The rows ending in A, g, a space or a line
    // break are also 64 bytes long, so a length check alone would let them through. An absent
    // value is invalid.
    const Case cases[] = {
        {std::string(64, '0'), true},
        {testing::digest('f'), true},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
        {std::string(63, 'a'), false},
        {std::string(65, 'a'), false},
        {std::string(63, 'a') + "A", false},
        {std::string(63, 'a') + "g", false},
        {std::string(63, 'a') + " ", false},
        {std::string(62, 'a') + "\r\n", false},
        {std::string(61, 'a') + "\xd9\xa3", false}, // ARABIC-INDIC DIGIT THREE, two bytes
        {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanionWire::validRevision(c.text), c.valid) << c.text.value_or("(absent)");
}

TEST(CompanionWire, ValidHost)
{
    struct Case {
        std::optional<std::string> text;
        bool valid;
    };
    // Stricter than Uuid::parse, since upper and mixed case are refused here. The zero id is
    // accepted.
    const Case cases[] = {
        {hostID, true},
        {testing::zeroText, true},
        {"6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF", false},
        {"6f1c2d3e-4b5a-4c6d-8e7f-90AB12cd34ef", false},
        {"6f1c2d3e4b5a4c6d8e7f90ab12cd34ef", false},
        {"{" + hostID + "}", false},
        {" " + hostID, false},
        {hostID + " ", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanionWire::validHost(c.text), c.valid) << c.text.value_or("(absent)");
}

TEST(CompanionFailure, TwelveCodesInProtocolOrder)
{
    // The position in this list is the expected numeric value, so unavailable is 0 and
    // stopNotOwned is 11. Reordering the enumerators or inserting one breaks the test.
    const char* names[] = {"unavailable",         "untrustedPeer",      "invalidRequest",      "setupMissing",
                           "unsafeLocalState",    "localStateChanged",  "gatewayUnverified",   "responseUnconfirmed",
                           "rotationNotStarted",  "rotationLimit",      "rotationUnsupported", "stopNotOwned"};
    const auto cases = wireCases(CompanionFailure{});
    // Must hold before the loop, which uses the index of one list to read the other.
    ASSERT_EQ(cases.size(), std::size(names));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(cases[i].value), i);
        EXPECT_EQ(cases[i].name, names[i]);
        EXPECT_EQ(fromWireName<CompanionFailure>(names[i]), cases[i].value);
    }
    // Names match exactly, with no folding of case and no trimming.
    EXPECT_FALSE(fromWireName<CompanionFailure>("Unavailable"));
    EXPECT_FALSE(fromWireName<CompanionFailure>("unavailable "));
}

TEST(CompanionWire, PlainEncoderKeepsMemberOrderAndEscapesSlashes)
{
    const CompanionInspection inspection{.schema = 2, .hostID = hostID, .revision = testing::digest('a'),
                                         .error = std::nullopt};
    // Order is schema, hostID, revision, error, and unset members are left out. Sorting by name
    // would have put hostID first.
    EXPECT_EQ(CompanionWire::encode(inspection),
              R"({"schema":2,"hostID":")" + hostID + R"(","revision":")" + testing::digest('a') + R"("})");

    const CompanionInspection withSlash{.schema = 2, .hostID = "a/b", .revision = std::nullopt,
                                        .error = CompanionFailure::setupMissing};
    // A slash becomes a backslash and a slash. The encoder writes "a/b" although validHost would
    // refuse it, so it does not validate the host.
    EXPECT_EQ(CompanionWire::encode(withSlash), R"({"schema":2,"hostID":"a\/b","error":"setupMissing"})");
}

TEST(CompanionWire, PlainEncoderSendsTheUnavailableDocumentWhenItCannotWrite)
{
    EXPECT_EQ(CompanionWire::unavailableDocument.size(), 34u);
    EXPECT_EQ(CompanionLaunchWire::unavailableDocument.size(), 34u);

    // 65,536 bytes exactly is still sent; one more is not.
    const std::string frame = R"({"schema":2,"hostID":"","revision":"r"})";
    // The frame is 39 bytes, so the host gets 65,497 letters, none of which needs escaping.
    CompanionInspection atLimit{.schema = 2, .hostID = std::string(65536 - frame.size(), 'h'),
                                .revision = "r", .error = std::nullopt};
    EXPECT_EQ(CompanionWire::encode(atLimit).size(), 65536u);
    atLimit.hostID->push_back('h');
    EXPECT_EQ(CompanionWire::encode(atLimit), CompanionWire::unavailableDocument);

    // Escaping counts towards the limit.
    CompanionInspection slashes{.schema = 2, .hostID = std::string(40000, '/'), .revision = std::nullopt,
                                .error = std::nullopt};
    // 40,000 slashes become 80,000 bytes once escaped, although the unescaped text would have
    // fitted.
    EXPECT_EQ(CompanionWire::encode(slashes), CompanionWire::unavailableDocument);

    // The byte 0xff cannot occur in UTF-8, so no JSON text can be written for this host.
    const CompanionInspection notUtf8{.schema = 2, .hostID = "\xff", .revision = std::nullopt, .error = std::nullopt};
    EXPECT_EQ(CompanionWire::encode(notUtf8), CompanionWire::unavailableDocument);

    // The app reads that document as the failure it carries.
    EXPECT_EQ(CompanionInspection::decode(CompanionWire::unavailableDocument).error(), CompanionFailure::unavailable);
}

} // namespace
} // namespace pelorin
