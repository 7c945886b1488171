#pragma once

#include <cstddef>
#include <string>

namespace pelorin {

// The bytes read from standard input and not yet taken as a line. A line ends at a line feed,
// which is not part of it; a carriage return before it stays.
class RequestLineBuffer {
public:
    enum class Next {
        line,  // a line was taken
        none,  // no complete line yet
        overlongLine,  // a complete line longer than the limit
        overlongUnterminated,  // more than the limit buffered without any line feed
    };

    explicit RequestLineBuffer(std::size_t limit) : limit_(limit) {}

    void append(const char* bytes, std::size_t size) { buffer_.append(bytes, size); }
    Next next(std::string& line);
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::size_t limit_;
    std::string buffer_;
    std::size_t start_ = 0;  // taken lines are dropped from the front in one go, not one by one
};

} // namespace pelorin
