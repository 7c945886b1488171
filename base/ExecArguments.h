#pragma once

#include <string>
#include <vector>

namespace pelorin {

// The null-ended array that exec and posix_spawn take, pointing into `texts`: it is good only
// while `texts` lives unchanged.
inline std::vector<char*> execArgumentArray(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

} // namespace pelorin
