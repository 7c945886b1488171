# The warnings every target of ours gets (through pelorin_fast_build).
# gcc takes the sources of a unity batch as headers of one another, and so warns of every
# coroutine frame or template that holds a type of a source's unnamed namespace: noise there.
function(pelorin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local -Wno-subobject-linkage>)
endfunction()
