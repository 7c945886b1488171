#include "helper/H264Encoder.h"

#include "tests/helper/support/PictureCheck.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using testing::quadrantColours;

const std::string sps = "\x67\x42\xc0\x1e\xda";
const std::string pps = "\x68\xce\x3c\x80";
const std::string sc("\0\0\0\1", 4);

std::string prefixed(const std::string& unit)
{
    std::string out;
    const std::size_t n = unit.size();
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
    return out + unit;
}

EncodedPicture pictureWith(std::string units)
{
    EncodedPicture picture;
    picture.ready = true;
    picture.sync = true;
    picture.parameterSets = {sps, pps};
    picture.units = std::move(units);
    return picture;
}

TEST(H264EncoderTest, AnnexBOfCraftedUnits)
{
    const std::string idr = "\x65\x88\x84\x10\x21";
    const std::string sei = "\x06\x05\x02\xaa\xbb";
    const std::string slice = "\x41\x9a\x02";
    const std::string none;
    const struct {
        const char* name;
        EncodedPicture picture;
        std::string expected;  // empty: fails
        const char* code;
        const char* message;
    } cases[] = {
        {"one IDR unit", pictureWith(prefixed(idr)), sc + sps + sc + pps + sc + idr, "", ""},
        {"supplemental information first", pictureWith(prefixed(sei) + prefixed(idr)),
            sc + sps + sc + pps + sc + sei + sc + idr, "", ""},
        {"a slice after the IDR unit", pictureWith(prefixed(idr) + prefixed(slice)),
            sc + sps + sc + pps + sc + idr + sc + slice, "", ""},
        {"zero length", pictureWith(prefixed(idr) + std::string(4, '\0')), none, "video_nal",
            "Invalid H.264 picture length"},
        {"length beyond the data", pictureWith(prefixed(idr).substr(0, 8)), none, "video_nal",
            "Invalid H.264 picture length"},
        {"one stray byte", pictureWith(prefixed(idr) + "\x01"), none, "video_nal", "Missing independent H.264 picture"},
        {"three stray bytes", pictureWith(prefixed(idr) + "\x01\x02\x03"), none, "video_nal",
            "Missing independent H.264 picture"},
        {"no IDR unit", pictureWith(prefixed(sei) + prefixed(slice)), none, "video_nal",
            "Missing independent H.264 picture"},
        {"under four bytes", pictureWith("\x65\x88\x84"), none, "video_nal", "Missing independent H.264 picture"},
        {"no picture data", pictureWith(""), none, "video_bounds", "Encoded video exceeds the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = H264Encoder::annexB(c.picture);
        if (c.expected.empty()) {
            ASSERT_FALSE(stream);
            EXPECT_EQ(stream.error(), fail(c.code, c.message));
        } else {
            ASSERT_TRUE(stream) << stream.error().message;
            EXPECT_EQ(*stream, c.expected);
        }
    }
}

TEST(H264EncoderTest, AnnexBRefusesDependentOrIncompletePictures)
{
    const std::string units = prefixed("\x65\x88\x84");
    auto notSync = pictureWith(units);
    notSync.sync = false;
    auto notReady = pictureWith(units);
    notReady.ready = false;
    auto onlySps = pictureWith(units);
    onlySps.parameterSets = {sps};
    auto emptyPps = pictureWith(units);
    emptyPps.parameterSets = {sps, ""};
    auto hugeSps = pictureWith(units);
    hugeSps.parameterSets = {std::string(65'537, '\x67'), pps};
    auto shortHeader = pictureWith(units);
    shortHeader.parameterSetHeaderLength = 2;
    const struct {
        const char* name;
        EncodedPicture picture;
        HandsFailure failure;
    } cases[] = {
        {"not a sync sample", notSync, fail("video_not_keyframe", "Expected an independent H.264 picture")},
        {"not ready", notReady, fail("video_not_keyframe", "Expected an independent H.264 picture")},
        {"one parameter set", onlySps, fail("video_parameters", "Invalid H.264 parameter sets")},
        {"an empty parameter set", emptyPps, fail("video_parameters", "Invalid H.264 parameter sets")},
        {"a parameter set over 64 KiB", hugeSps, fail("video_parameters", "Invalid H.264 parameter sets")},
        {"two-byte unit headers", shortHeader, fail("video_parameters", "Invalid H.264 parameter sets")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = H264Encoder::annexB(c.picture);
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error(), c.failure);
    }
}

TEST(H264EncoderTest, LargestPictureDataConvertsButTheStreamExceedsTheLimit)
{
    std::string idr(H264Encoder::maxBytes - 4, '\x11');
    idr[0] = '\x65';
    const auto stream = H264Encoder::annexB(pictureWith(prefixed(idr)));
    ASSERT_TRUE(stream);
    EXPECT_GT(stream->size(), H264Encoder::maxBytes);  // encode() refuses such a stream
    auto over = prefixed(idr) + "x";
    EXPECT_EQ(H264Encoder::annexB(pictureWith(over)).error().code, "video_bounds");
}

TEST(H264EncoderTest, ConversionUsesLimitedRangeBt709)
{
    const struct {
        const char* name;
        testing::Rgb rgb;
        int y;
        int u;
        int v;
    } cases[] = {
        {"white", {255, 255, 255}, 235, 128, 128},
        {"black", {0, 0, 0}, 16, 128, 128},
        {"red", {255, 0, 0}, 63, 102, 240},  // BT.601 would give luma 81
        {"green", {0, 255, 0}, 173, 42, 26},
        {"blue", {0, 0, 255}, 32, 240, 118},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture(3, 3);  // odd sizes round the chroma planes up
        for (std::size_t p = 0; p < picture.bytes.size(); p += 4) {
            picture.bytes[p] = static_cast<std::uint8_t>(c.rgb[2]);
            picture.bytes[p + 1] = static_cast<std::uint8_t>(c.rgb[1]);
            picture.bytes[p + 2] = static_cast<std::uint8_t>(c.rgb[0]);
        }
        I420Picture planes;
        H264Encoder::toI420(picture, planes);
        ASSERT_EQ(planes.y.size(), 9u);
        ASSERT_EQ(planes.u.size(), 4u);
        for (std::uint8_t y : planes.y)
            EXPECT_NEAR(y, c.y, 1);
        for (std::size_t k = 0; k < planes.u.size(); ++k) {
            EXPECT_NEAR(planes.u[k], c.u, 1);
            EXPECT_NEAR(planes.v[k], c.v, 1);
        }
    }
}

// Each luma sample is its own pixel's and each chroma sample its block's; at an odd width or
// height the last column or row is a block of its own.
TEST(H264EncoderTest, ConversionKeepsEveryPixelAndBlockInItsPlace)
{
    const testing::Rgb red{255, 0, 0};
    const testing::Rgb blue{0, 0, 255};
    const testing::Rgb green{0, 255, 0};
    const testing::Rgb white{255, 255, 255};
    // Columns 0-1 red, 2-3 blue, 4 green; the last row white.
    const auto colourAt = [&](int x, int y) { return y == 2 ? white : x < 2 ? red : x < 4 ? blue : green; };
    PixelBuffer picture(5, 3);
    picture.stride = 5 * 4 + 8;  // rows with padding
    picture.bytes.assign(static_cast<std::size_t>(picture.stride) * 3, 0x5a);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            std::uint8_t* p = picture.bytes.data() + static_cast<std::size_t>(y) * picture.stride + x * 4;
            const auto rgb = colourAt(x, y);
            p[0] = static_cast<std::uint8_t>(rgb[2]);
            p[1] = static_cast<std::uint8_t>(rgb[1]);
            p[2] = static_cast<std::uint8_t>(rgb[0]);
        }
    }
    I420Picture planes;
    H264Encoder::toI420(picture, planes);
    ASSERT_EQ(planes.y.size(), 15u);
    ASSERT_EQ(planes.u.size(), 6u);
    const auto lumaOf = [&](const testing::Rgb& rgb) { return rgb == red ? 63 : rgb == blue ? 32 : rgb == green ? 173 : 235; };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            EXPECT_NEAR(planes.y[static_cast<std::size_t>(y) * 5 + x], lumaOf(colourAt(x, y)), 1) << x << "," << y;
    }
    const struct {
        const char* name;
        std::size_t at;
        int u;
        int v;
    } blocks[] = {
        {"red block", 0, 102, 240},
        {"blue block", 1, 240, 118},
        {"green column alone", 2, 42, 26},
        {"white row alone", 3, 128, 128},
        {"white row alone, middle", 4, 128, 128},
        {"white corner alone", 5, 128, 128},
    };
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.name);
        EXPECT_NEAR(planes.u[b.at], b.u, 1);
        EXPECT_NEAR(planes.v[b.at], b.v, 1);
    }
}

TEST(H264EncoderTest, SizesOutsideTheBoundsFailBeforeAnySession)
{
    const struct {
        int width;
        int height;
    } cases[] = {{2561, 16}, {16, 4097}, {0, 16}, {16, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        H264Encoder encoder;
        const auto stream = encoder.encode(PixelBuffer(c.width, c.height));
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error(), fail("video_bounds", "Video dimensions exceed the limit"));
        EXPECT_EQ(encoder.sessionsBuilt(), 0);
    }
}

// Splits an Annex B stream at its four-byte start codes.
std::vector<std::string> unitsOf(const std::string& stream)
{
    std::vector<std::string> units;
    std::size_t at = stream.find(sc);
    while (at != std::string::npos) {
        const std::size_t next = stream.find(sc, at + 4);
        units.push_back(stream.substr(at + 4, next == std::string::npos ? std::string::npos : next - at - 4));
        at = next;
    }
    return units;
}

TEST(H264EncoderTest, EveryPictureStandsAloneAndDecodesWithItsColours)
{
    H264Encoder encoder;
    const auto first = encoder.encode(testing::quadrantPicture(320, 240));
    ASSERT_TRUE(first) << first.error().message;
    const auto second = encoder.encode(testing::quadrantPicture(320, 240));
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(encoder.sessionsBuilt(), 1);

    for (const std::string* stream : {&*first, &*second}) {
        ASSERT_EQ(stream->substr(0, 4), sc);
        const auto units = unitsOf(*stream);
        ASSERT_GE(units.size(), 3u);
        EXPECT_EQ(units[0][0] & 0x1f, 7);  // sequence parameter set
        EXPECT_EQ(static_cast<unsigned char>(units[0][1]), 66);  // baseline
        EXPECT_NE(units[0][2] & 0x40, 0);  // constrained
        EXPECT_EQ(units[1][0] & 0x1f, 8);  // picture parameter set
        EXPECT_TRUE(std::any_of(units.begin() + 2, units.end(), [](const std::string& u) { return (u[0] & 0x1f) == 5; }));

        // Each picture decodes on its own, with a fresh decoder.
        const auto decoded = testing::decodeH264(*stream);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->width, 320);
        ASSERT_EQ(decoded->height, 240);
        const int points[4][2] = {{80, 60}, {240, 60}, {80, 180}, {240, 180}};
        for (int q = 0; q < 4; ++q) {
            const auto seen = decoded->at(points[q][0], points[q][1]);
            EXPECT_TRUE(testing::near(seen, quadrantColours[q]))
                << "quadrant " << q << ": " << seen[0] << "," << seen[1] << "," << seen[2];
        }
    }

    const auto other = encoder.encode(testing::quadrantPicture(96, 64));
    ASSERT_TRUE(other);
    EXPECT_EQ(encoder.sessionsBuilt(), 2);
    EXPECT_EQ(encoder.dimensions(), (std::pair{96, 64}));
}

// The codec's highest level holds 36,864 macroblocks a picture: the tallest picture at the widest
// size encodes, the full bounds are refused as a configuration the codec cannot take.
TEST(H264EncoderTest, LargestPictureTheCodecTakes)
{
    H264Encoder encoder;
    const auto stream = encoder.encode(testing::quadrantPicture(2560, 3680));
    ASSERT_TRUE(stream) << stream.error().message;
    const auto decoded = testing::decodeH264(*stream);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 2560);
    EXPECT_EQ(decoded->height, 3680);
    EXPECT_TRUE(testing::near(decoded->at(2000, 3000), quadrantColours[3]));

    const auto tooMany = encoder.encode(testing::quadrantPicture(2560, 4096));
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error(), fail("video_configuration", "The H.264 encoder rejected low-delay configuration"));
    EXPECT_FALSE(encoder.dimensions());
}

} // namespace
} // namespace pelorin
