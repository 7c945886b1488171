#pragma once

#include "tools/fs-gate/PathRules.h"

#include <dirent.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelorin::fsgate {

inline constexpr std::size_t kMaxWalkLevels = 65;

// The depth-first walk of `list` and `search`: one level per open directory, and the relative
// path of the entry at hand. The byte before the path is kept free so that an `entry` field's
// kind and path go out as one piece.
class Walk {
public:
    struct Level {
        DIR* stream = nullptr;  // enumerates a second descriptor of the directory
        int dirFd = -1;  // the directory itself, for opening and examining its entries
        std::size_t pathLength = 0;
    };

    Walk() = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() { close_all(); }

    // Starts a walk whose entry paths begin with `path` (already checked, at most 4096 bytes).
    void begin(std::span<const std::uint8_t> path);

    // Takes ownership of `dirFd` and makes it the new top level; on failure closes it and
    // gives the word.
    std::string_view walk_push(int dirFd, std::size_t pathLength);
    void pop();
    void close_all();

    bool empty() const { return depth_ == 0; }
    std::size_t depth() const { return depth_; }
    Level& top() { return levels_[depth_ - 1]; }

    // Appends one name below the current path; false when name or path would be too long.
    bool append(const char* name, std::size_t nameLength);
    void cut(std::size_t length) { setLength(length); }

    const std::uint8_t* path() const { return buffer_.data() + 1; }
    std::size_t pathLength() const { return pathLength_; }
    // The entry's kind byte followed by its path, ready to send.
    std::span<const std::uint8_t> entry(char kind);

private:
    void setLength(std::size_t length);

    std::array<Level, kMaxWalkLevels> levels_{};
    std::size_t depth_ = 0;
    std::array<std::uint8_t, 1 + kMaxPathBytes + 15> buffer_{};
    std::size_t pathLength_ = 0;
};

} // namespace pelorin::fsgate
