#include "helper/H264Encoder.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <cstring>

namespace pelorin {

namespace {

constexpr char startCode[] = {0, 0, 0, 1};
constexpr int idrUnitType = 5;
constexpr int encoderThreads = 2;

HandsResult<std::string> encodeFailed()
{
    return failed("video_encode", "The H.264 frame could not be encoded");
}

// Limited-range BT.709 in 16-bit fixed point. The weights keep every result within 16 to 240
// for any 8-bit input, so no clamping is needed.
std::uint8_t lumaOf(int r, int g, int b)
{
    return static_cast<std::uint8_t>(((11966 * r + 40254 * g + 4064 * b + 32768) >> 16) + 16);
}

std::uint8_t blueDifferenceOf(int r, int g, int b)
{
    return static_cast<std::uint8_t>(((-6596 * r - 22189 * g + 28785 * b + 32768) >> 16) + 128);
}

std::uint8_t redDifferenceOf(int r, int g, int b)
{
    return static_cast<std::uint8_t>(((28785 * r - 26145 * g - 2640 * b + 32768) >> 16) + 128);
}

// One row's luma. Source and target never overlap; saying so lets the compiler work on many
// pixels at once, which makes the conversion more than twice as fast.
void lumaRow(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, int pixels)
{
    for (int i = 0; i < pixels; ++i)
        dst[i] = lumaOf(src[4 * i + 2], src[4 * i + 1], src[4 * i]);
}

// The chroma of the whole two-by-two blocks of two rows.
void chromaRow(const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom, std::uint8_t* __restrict u,
    std::uint8_t* __restrict v, int blocks)
{
    for (int i = 0; i < blocks; ++i) {
        const std::uint8_t* a = top + 8 * i;
        const std::uint8_t* b = bottom + 8 * i;
        const int blue = (a[0] + a[4] + b[0] + b[4] + 2) >> 2;
        const int green = (a[1] + a[5] + b[1] + b[5] + 2) >> 2;
        const int red = (a[2] + a[6] + b[2] + b[6] + 2) >> 2;
        u[i] = blueDifferenceOf(red, green, blue);
        v[i] = redDifferenceOf(red, green, blue);
    }
}

// The unit after a start code of three or four bytes; the codec writes either.
std::string withoutStartCode(const unsigned char* nal, int length)
{
    int skip = 0;
    if (length >= 4 && nal[0] == 0 && nal[1] == 0 && nal[2] == 0 && nal[3] == 1)
        skip = 4;
    else if (length >= 3 && nal[0] == 0 && nal[1] == 0 && nal[2] == 1)
        skip = 3;
    return std::string(reinterpret_cast<const char*>(nal) + skip, static_cast<std::size_t>(length - skip));
}

void appendLength(std::string& out, std::size_t length)
{
    out.push_back(static_cast<char>((length >> 24) & 0xff));
    out.push_back(static_cast<char>((length >> 16) & 0xff));
    out.push_back(static_cast<char>((length >> 8) & 0xff));
    out.push_back(static_cast<char>(length & 0xff));
}

EncodedPicture pictureOf(const SFrameBSInfo& info)
{
    EncodedPicture picture;
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid)
        return picture;  // dropped: no sample
    picture.ready = true;
    picture.sync = info.eFrameType == videoFrameTypeIDR;
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        const unsigned char* cursor = layer.pBsBuf;
        for (int n = 0; n < layer.iNalCount; ++n) {
            const int length = layer.pNalLengthInByte[n];
            std::string unit = withoutStartCode(cursor, length);
            cursor += length;
            if (unit.empty())
                continue;
            const int type = static_cast<unsigned char>(unit[0]) & 0x1f;
            if (type == 7 || type == 8) {
                picture.parameterSets.push_back(std::move(unit));
            } else {
                appendLength(picture.units, unit.size());
                picture.units += unit;
            }
        }
    }
    return picture;
}

} // namespace

H264Encoder::H264Encoder() = default;

H264Encoder::~H264Encoder()
{
    closeSession();
}

void H264Encoder::closeSession()
{
    if (session_ == nullptr)
        return;
    session_->Uninitialize();
    WelsDestroySVCEncoder(session_);
    session_ = nullptr;
}

HandsResult<Done> H264Encoder::prepare(int width, int height)
{
    closeSession();
    dimensions_.reset();
    if (WelsCreateSVCEncoder(&session_) != 0 || session_ == nullptr) {
        session_ = nullptr;
        return failed("video_unavailable", "H.264 encoding is unavailable; use JPEG");
    }
    ++sessionsBuilt_;
    int quiet = WELS_LOG_QUIET;
    session_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamExt params;
    session_->GetDefaultParams(&params);
    params.iUsageType = SCREEN_CONTENT_REAL_TIME;
    params.iPicWidth = width;
    params.iPicHeight = height;
    params.iTargetBitrate = bitRate;
    params.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    params.iRCMode = RC_BITRATE_MODE;
    params.fMaxFrameRate = frameRate;
    params.iTemporalLayerNum = 1;
    params.iSpatialLayerNum = 1;
    params.uiIntraPeriod = 1;  // every picture stands alone
    params.iNumRefFrame = 1;
    params.eSpsPpsIdStrategy = CONSTANT_ID;
    params.bPrefixNalAddingCtrl = false;
    params.iEntropyCodingModeFlag = 0;  // CAVLC: baseline has no CABAC
    params.bEnableFrameSkip = false;
    // Two halves of the picture encoded side by side: a picture whose every pixel changes takes
    // longer than the interval between pictures on one core.
    params.iMultipleThreadIdc = encoderThreads;
    params.bUseLoadBalancing = false;  // the same halves every time, so the same picture encodes the same
    params.bEnableLongTermReference = false;
    params.bEnableSceneChangeDetect = false;
    params.bEnableAdaptiveQuant = false;
    params.bEnableBackgroundDetection = false;
    SSpatialLayerConfig& layer = params.sSpatialLayers[0];
    layer.iVideoWidth = width;
    layer.iVideoHeight = height;
    layer.fFrameRate = frameRate;
    layer.iSpatialBitrate = bitRate;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.uiLevelIdc = LEVEL_UNKNOWN;
    layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    layer.sSliceArgument.uiSliceNum = encoderThreads;
    layer.bVideoSignalTypePresent = true;
    layer.uiVideoFormat = VF_UNDEF;
    layer.bFullRange = false;
    layer.bColorDescriptionPresent = true;
    layer.uiColorPrimaries = CP_BT709;
    layer.uiTransferCharacteristics = TRC_BT709;
    layer.uiColorMatrix = CM_BT709;
    if (session_->InitializeExt(&params) != 0) {
        closeSession();
        return failed("video_configuration", "The H.264 encoder rejected low-delay configuration");
    }
    int format = videoFormatI420;
    if (session_->SetOption(ENCODER_OPTION_DATAFORMAT, &format) != 0) {
        closeSession();
        return failed("video_unavailable", "The H.264 encoder could not start");
    }
    dimensions_ = std::pair{width, height};
    return Done{};
}

HandsResult<std::string> H264Encoder::encode(const PixelBuffer& buffer)
{
    const int width = buffer.width;
    const int height = buffer.height;
    if (width < 1 || width > maxWidth || height < 1 || height > maxHeight)
        return failed("video_bounds", "Video dimensions exceed the limit");
    if (buffer.stride < width * 4 || buffer.bytes.size() < static_cast<std::size_t>(buffer.stride) * height)
        return encodeFailed();
    if (!dimensions_ || *dimensions_ != std::pair{width, height}) {
        if (auto prepared = prepare(width, height); !prepared)
            return Unexpected{prepared.error()};
    }
    if (session_ == nullptr)
        return failed("video_unavailable", "The H.264 encoder is unavailable");

    toI420(buffer, planes_);
    SSourcePicture source{};
    source.iColorFormat = videoFormatI420;
    source.iPicWidth = width;
    source.iPicHeight = height;
    source.iStride[0] = width;
    source.iStride[1] = planes_.chromaWidth();
    source.iStride[2] = planes_.chromaWidth();
    source.pData[0] = planes_.y.data();
    source.pData[1] = planes_.u.data();
    source.pData[2] = planes_.v.data();
    session_->ForceIntraFrame(true);
    SFrameBSInfo info{};
    if (session_->EncodeFrame(&source, &info) != cmResultSuccess)
        return encodeFailed();
    auto stream = annexB(pictureOf(info));
    if (!stream || stream->empty() || stream->size() > maxBytes)
        return encodeFailed();  // the conversion's own reason stays inside the encoder
    return stream;
}

HandsResult<std::string> H264Encoder::annexB(const EncodedPicture& picture)
{
    if (!picture.ready || !picture.sync)
        return failed("video_not_keyframe", "Expected an independent H.264 picture");
    std::string out;
    for (std::size_t i = 0; i < 2; ++i) {
        if (i >= picture.parameterSets.size() || picture.parameterSets[i].empty()
            || picture.parameterSets[i].size() > maxParameterSetBytes || picture.parameterSetHeaderLength != 4)
            return failed("video_parameters", "Invalid H.264 parameter sets");
        out.append(startCode, 4);
        out += picture.parameterSets[i];
    }
    const std::string& data = picture.units;
    if (data.empty() || data.size() > maxBytes)
        return failed("video_bounds", "Encoded video exceeds the limit");
    if (data.size() < 4)
        return failed("video_nal", "Missing independent H.264 picture");
    const auto byteAt = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(data[i])); };
    std::size_t offset = 0;
    bool sawIdr = false;
    while (data.size() - offset >= 4) {
        const std::size_t length =
            (byteAt(offset) << 24) | (byteAt(offset + 1) << 16) | (byteAt(offset + 2) << 8) | byteAt(offset + 3);
        const std::size_t start = offset + 4;
        if (length == 0 || length > data.size() - start)
            return failed("video_nal", "Invalid H.264 picture length");
        if (!sawIdr && (byteAt(start) & 0x1f) == idrUnitType)
            sawIdr = true;
        out.append(startCode, 4);
        out.append(data, start, length);
        offset = start + length;
    }
    if (offset != data.size() || !sawIdr)
        return failed("video_nal", "Missing independent H.264 picture");
    return out;
}

void H264Encoder::toI420(const PixelBuffer& buffer, I420Picture& out)
{
    const int width = buffer.width;
    const int height = buffer.height;
    out.width = width;
    out.height = height;
    const int cw = out.chromaWidth();
    const int ch = out.chromaHeight();
    out.y.resize(static_cast<std::size_t>(width) * height);
    out.u.resize(static_cast<std::size_t>(cw) * ch);
    out.v.resize(static_cast<std::size_t>(cw) * ch);
    const int pairs = width / 2;
    for (int row = 0; row < ch; ++row) {
        const int r0 = row * 2;
        const int r1 = std::min(r0 + 1, height - 1);
        const std::uint8_t* top = buffer.bytes.data() + static_cast<std::size_t>(r0) * buffer.stride;
        const std::uint8_t* bottom = buffer.bytes.data() + static_cast<std::size_t>(r1) * buffer.stride;
        lumaRow(top, out.y.data() + static_cast<std::size_t>(r0) * width, width);
        if (r1 != r0)
            lumaRow(bottom, out.y.data() + static_cast<std::size_t>(r1) * width, width);
        std::uint8_t* u = out.u.data() + static_cast<std::size_t>(row) * cw;
        std::uint8_t* v = out.v.data() + static_cast<std::size_t>(row) * cw;
        chromaRow(top, bottom, u, v, pairs);
        if (width % 2 != 0) {
            // The last column is a block of its own.
            const std::uint8_t* a = top + pairs * 8;
            const std::uint8_t* b = bottom + pairs * 8;
            const int blue = (a[0] * 2 + b[0] * 2 + 2) >> 2;
            const int green = (a[1] * 2 + b[1] * 2 + 2) >> 2;
            const int red = (a[2] * 2 + b[2] * 2 + 2) >> 2;
            u[pairs] = blueDifferenceOf(red, green, blue);
            v[pairs] = redDifferenceOf(red, green, blue);
        }
    }
}

} // namespace pelorin
