#include "helper/JpegWriter.h"

#include <turbojpeg.h>

namespace pelorin::JpegWriter {

std::optional<std::string> write(const PixelBuffer& buffer, std::size_t limit)
{
    if (buffer.width < 1 || buffer.height < 1 || buffer.width > maxWidth || buffer.height > maxHeight)
        return std::nullopt;
    if (buffer.stride < buffer.width * 4
        || buffer.bytes.size() < static_cast<std::size_t>(buffer.stride) * buffer.height)
        return std::nullopt;
    tjhandle handle = tjInitCompress();
    if (handle == nullptr)
        return std::nullopt;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle, buffer.bytes.data(), buffer.width, buffer.stride, buffer.height, TJPF_BGRX,
        &out, &size, TJSAMP_420, quality, TJFLAG_FASTDCT);
    std::optional<std::string> result;
    if (status == 0 && out != nullptr && size > 0 && size <= limit)
        result.emplace(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return result;
}

} // namespace pelorin::JpegWriter
