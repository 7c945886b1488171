#pragma once

// Defines PELORIN_ADDRESS_SANITIZER when this code is built with AddressSanitizer, whichever
// compiler built it (gcc and clang say so differently).
#if defined(__SANITIZE_ADDRESS__)
#define PELORIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELORIN_ADDRESS_SANITIZER 1
#endif
#endif
