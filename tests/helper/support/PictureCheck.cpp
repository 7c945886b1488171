/*
 * Makes a four-colour test picture and turns encoded pictures back into pixels, so that a test can
 * compare what an encoder produced with what went in. Both decoders return the same BGRA-ordered
 * DecodedPicture, or nothing when decoding fails. Tests read it through at(), which gives red,
 * green, blue, and compare with near(), whose tolerance absorbs the loss of lossy coding.
 */
#include "tests/helper/support/PictureCheck.h"

#include <turbojpeg.h>
#include <wels/codec_api.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelorin::testing {

PixelBuffer quadrantPicture(int width, int height)
{
    PixelBuffer picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row picks 0 or 2 and column adds 0 or 1, giving the index into the colours. Halves
            // round down: at a width of 5, columns 0 and 1 are left and 2 to 4 are right.
            const Rgb& c = quadrantColours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
            std::uint8_t* p = picture.bytes.data() + static_cast<std::size_t>(y) * picture.stride + x * 4;
            p[0] = static_cast<std::uint8_t>(c[2]);
            p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[0]);
            p[3] = 0xff;
        }
    }
    return picture;
}

// Swaps the stored blue, green, red into Rgb order. The point must lie inside the picture, since
// nothing here checks it.
Rgb DecodedPicture::at(int x, int y) const
{
    const std::uint8_t* p = rgb.bytes.data() + static_cast<std::size_t>(y) * rgb.stride + x * 4;
    return Rgb{p[2], p[1], p[0]};
}

std::optional<DecodedPicture> decodeJpeg(const std::string& data)
{
    tjhandle handle = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::optional<DecodedPicture> out;
    // The header is read first because the pixel buffer needs the size before decoding can start.
    if (tjDecompressHeader3(handle, bytes, data.size(), &width, &height, &subsampling, &colourspace) == 0) {
        DecodedPicture picture{width, height, PixelBuffer(width, height)};
        if (tjDecompress2(handle, bytes, data.size(), picture.rgb.bytes.data(), width, picture.rgb.stride, height,
                TJPF_BGRX, 0)
            == 0)
            out = std::move(picture);
    }
    tjDestroy(handle);
    return out;
}

std::optional<DecodedPicture> decodeH264(const std::string& data)
{
    ISVCDecoder* decoder = nullptr;
    if (WelsCreateDecoder(&decoder) != 0 || decoder == nullptr)
        return std::nullopt;
    int quiet = WELS_LOG_QUIET;
    decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
    SDecodingParam params{};
    params.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    std::optional<DecodedPicture> out;
    if (decoder->Initialize(&params) == 0) {
        unsigned char* planes[3] = {};
        SBufferInfo info{};
        const auto state = decoder->DecodeFrameNoDelay(
            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()), planes, &info);
        // Success alone is not enough: the status must also be 1, meaning that this call delivered
        // a picture.
        if (state == dsErrorFree && info.iBufferStatus == 1) {
            const int width = info.UsrData.sSystemBuffer.iWidth;
            const int height = info.UsrData.sSystemBuffer.iHeight;
            const int lumaStride = info.UsrData.sSystemBuffer.iStride[0];
            const int chromaStride = info.UsrData.sSystemBuffer.iStride[1];
            DecodedPicture picture{width, height, PixelBuffer(width, height)};
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // Luma runs from 16 to 235, so 16 gives 0 and 235 gives 1.164 * 219, about
                    // 255. The chroma planes have half the resolution both ways, so each 2 by 2
                    // block of pixels shares one sample, centred on 128.
                    const double l = 1.164 * (planes[0][y * lumaStride + x] - 16);
                    const double u = planes[1][(y / 2) * chromaStride + x / 2] - 128;
                    const double v = planes[2][(y / 2) * chromaStride + x / 2] - 128;
                    // Rounding errors can push a channel slightly outside 0 to 255; without the
                    // limit, 256 would wrap to 0.
                    const auto clamp = [](double c) { return static_cast<std::uint8_t>(std::clamp(std::lround(c), 0L, 255L)); };
                    std::uint8_t* p = picture.rgb.bytes.data() + static_cast<std::size_t>(y) * picture.rgb.stride + x * 4;
                    p[2] = clamp(l + 1.793 * v);
                    p[1] = clamp(l - 0.213 * u - 0.533 * v);
                    p[0] = clamp(l + 2.112 * u);
                    p[3] = 0xff;
                }
            }
            // The planes belong to the decoder, so the pixels are copied out before it is shut
            // down.
            out = std::move(picture);
        }
        decoder->Uninitialize();
    }
    WelsDestroyDecoder(decoder);
    return out;
}

// The limit is inclusive and applies to each channel alone: with 14, an expected 230 accepts 216
// to 244.
bool near(const Rgb& seen, const Rgb& expected, int within)
{
    for (int c = 0; c < 3; ++c) {
        if (std::abs(seen[c] - expected[c]) > within)
            return false;
    }
    return true;
}

} // namespace pelorin::testing
