#include "helper/RequestLineBuffer.h"

namespace pelorin {

RequestLineBuffer::Next RequestLineBuffer::next(std::string& line)
{
    const std::size_t end = buffer_.find('\n', start_);
    if (end == std::string::npos) {
        buffer_.erase(0, start_);
        start_ = 0;
        return buffer_.size() > limit_ ? Next::overlongUnterminated : Next::none;
    }
    const std::size_t length = end - start_;
    if (length > limit_)
        return Next::overlongLine;
    line.assign(buffer_, start_, length);
    start_ = end + 1;
    return Next::line;
}

} // namespace pelorin
