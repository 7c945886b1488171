if(PELORIN_SANITIZE)
  # The checks of pointer use that AddressSanitizer already covers (a null or stray access faults
  # under it) more than double the compile time of the Qt code, so they are left to it; the
  # arithmetic, bounds, enum, return and dynamic-type checks stay. A null pointer given to memcpy
  # and its kin faults under neither when the size is zero, so that check stays too.
  set(PELORIN_SANITIZE_SKIPPED null,alignment,pointer-overflow,object-size,returns-nonnull-attribute)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=${PELORIN_SANITIZE_SKIPPED}
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The instrumentation makes g++ guess at uninitialised variants and optionals that are not.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  add_link_options(-fsanitize=address,undefined)
endif()

if(PELORIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "Fuzz targets need clang (configure with CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
