#pragma once

#include "helper/HandsFailure.h"
#include "helper/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ISVCEncoder;

namespace pelorin {

// What the codec hands back for one picture before it becomes a byte stream: its parameter sets
// and its units, each unit prefixed by its length as four big-endian bytes.
struct EncodedPicture {
    bool ready = false;
    bool sync = false;
    std::vector<std::string> parameterSets;
    int parameterSetHeaderLength = 4;
    std::string units;
};

// The planes of a 4:2:0 picture with limited-range BT.709 values.
struct I420Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> u;
    std::vector<std::uint8_t> v;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
};

// Turns one BGRA picture at a time into one independent H.264 picture: parameter sets and an IDR
// unit as an Annex B byte stream with four-byte start codes. Not reentrant: one caller at a time.
class H264Encoder {
public:
    static constexpr int maxWidth = 2560;
    static constexpr int maxHeight = 4096;
    static constexpr std::size_t maxBytes = 8'388'608;
    static constexpr std::size_t maxParameterSetBytes = 65'536;
    static constexpr int bitRate = 8'000'000;
    static constexpr float frameRate = 30;

    H264Encoder();
    virtual ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    virtual HandsResult<std::string> encode(const PixelBuffer& buffer);

    // The size the current session was prepared for.
    std::optional<std::pair<int, int>> dimensions() const { return dimensions_; }
    // How many sessions were built so far.
    int sessionsBuilt() const { return sessionsBuilt_; }

    static HandsResult<std::string> annexB(const EncodedPicture& picture);
    static void toI420(const PixelBuffer& buffer, I420Picture& out);

private:
    HandsResult<Done> prepare(int width, int height);
    void closeSession();

    ISVCEncoder* session_ = nullptr;
    std::optional<std::pair<int, int>> dimensions_;
    I420Picture planes_;
    int sessionsBuilt_ = 0;
};

} // namespace pelorin
