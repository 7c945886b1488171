/*
 * Cuts a request path into components in one left-to-right scan and gives back a word for the
 * first rule broken. Checks on the whole path run first, so the loop deals only with single names.
 * Components are stored as they pass, so after a refusal inside the loop `out` still holds those
 * before the bad one.
 */
#include "tools/fs-gate/PathRules.h"

#include <algorithm>
#include <cstring>

namespace pelorin::fsgate {

std::string_view split_path(std::span<const std::uint8_t> path, std::uint64_t maxDepth, PathComponents& out)
{
    out.count = 0;
    if (path.empty())
        return {};
    if (path.size() > kMaxPathBytes)
        return "path_length";
    if (std::memchr(path.data(), 0, path.size()))
        return "path_nul";
    if (path.front() == '/')
        return "path_absolute";
    if (path.back() == '/')
        return "path_trailing_separator";

    const std::uint64_t mostComponents = std::min<std::uint64_t>(maxDepth, kMaxComponents);
    std::size_t start = 0;
    // For `a/b`, start goes 0, 2, 4 and the loop ends, as 4 exceeds the size 3.
    while (start <= path.size()) {
        const auto* slash = static_cast<const std::uint8_t*>(
            std::memchr(path.data() + start, '/', path.size() - start));
        const std::size_t end = slash ? static_cast<std::size_t>(slash - path.data()) : path.size();
        const std::size_t length = end - start;
        const std::uint8_t* name = path.data() + start;
        if (length == 0)
            return "path_empty_component";
        if (length > kMaxNameBytes)
            return "path_component_length";
        if (length == 2 && name[0] == '.' && name[1] == '.')
            return "path_parent_component";
        if (length == 1 && name[0] == '.')
            return "path_dot_component";
        // This bound also keeps the write below inside items, whatever maxDepth is.
        if (out.count >= mostComponents)
            return "path_depth";
        out.items[out.count++] = {start, length};
        start = end + 1;
    }
    return {};
}

} // namespace pelorin::fsgate
