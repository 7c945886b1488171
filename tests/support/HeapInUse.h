#pragma once

#include "tests/support/AddressSanitizer.h"

#include <QtGlobal>

#ifdef PELORIN_ADDRESS_SANITIZER
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// gcc's runtime has it without shipping the header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#else
#include <malloc.h>
#endif

namespace pelorin::test {

// Bytes this process has allocated and not yet freed, every thread included.
inline qint64 heapInUse()
{
#ifdef PELORIN_ADDRESS_SANITIZER
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
#endif
}

} // namespace pelorin::test
