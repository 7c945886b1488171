# Run after a test program is built: lists its GoogleTest suites and writes one CTest test per
# suite, which reads as skipped when every test of it skipped (tests/support/SkipReport.h). A
# suite runs in one process, so what its fixture starts once (the gateway double, a private Secret
# Service) serves all its tests, and process start-up is paid once a suite.
#
# Inputs: TEST_EXECUTABLE, TEST_TARGET, TEST_TIMEOUT, TEST_LSAN (the LeakSanitizer's options), OUTPUT.

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${status}):\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(count 0)
foreach(line IN LISTS lines)
  # Suites start the line and end with a dot; a typed or parameterised one carries a comment.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      continue()
    endif()
    set(name "${TEST_TARGET}:${suite}")
    string(APPEND script
      "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES TIMEOUT ${TEST_TIMEOUT}\n"
      "  SKIP_REGULAR_EXPRESSION [=[pelorin: every test of this run skipped]=]\n"
      "  ENVIRONMENT [=[QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=${TEST_LSAN}]=])\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites")
endif()
file(WRITE "${OUTPUT}" "${script}")
