#pragma once

#include <cstdlib>
#include <memory>

namespace pelorin {

// A reply xcb handed over, freed with it.
template <class Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
XcbReply<Reply> owned(Reply* reply)
{
    return XcbReply<Reply>(reply, &std::free);
}

} // namespace pelorin
