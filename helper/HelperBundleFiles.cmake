# Build-time step (cmake -P): writes the helper folder's Info.json and source-identity.json beside
# the program. Takes OUT (the folder) and SOURCE (the source tree). Keys are written in byte order.

set(commit "unknown")
set(tree "unknown")
find_program(git_program git)
if(git_program)
  execute_process(COMMAND ${git_program} -C "${SOURCE}" rev-parse HEAD
    OUTPUT_VARIABLE head RESULT_VARIABLE head_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(head_result EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    set(commit "${head}")
    execute_process(COMMAND ${git_program} -C "${SOURCE}" status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE status_result ERROR_QUIET)
    if(status_result EQUAL 0)
      if(changes STREQUAL "")
        set(tree "clean")
      else()
        set(tree "modified")
      endif()
    endif()
  endif()
endif()
string(SUBSTRING "${commit}" 0 12 short)
if(tree STREQUAL "modified")
  string(APPEND short "-modified")
endif()

# Written only when different, so an unchanged build leaves the files (and their times) alone.
function(write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

write_if_changed("${OUT}/Info.json"
  "{\"QuorrelBuildID\":\"${short}\",\"QuorrelPermissionSetupVersion\":1,\"identifier\":\"com.tessary.quorrel.helper\"}\n")
write_if_changed("${OUT}/source-identity.json"
  "{\"commit\":\"${commit}\",\"program\":\"QuorrelHelper\",\"tree\":\"${tree}\"}\n")
