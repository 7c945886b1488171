# Read by CTest after a test program's suites (PELORIN_SUITES_FILE, which defined them): what each
# suite asks of the check's CTest, which counts a core as four slots and memory in GB. A suite asks
# for a whole core and 2 GB, as a compile job does. One that tests/SuiteLoads.txt lists asks for the
# quarters of a core it computes, so that suites that wait on windows, sockets and the processes
# they start run beside others, and starts in order of its time, the longest first, so that none is
# left to run alone at the end. A row whose suite is gone is passed over. CTest run by hand, without
# the check's resources (scripts/test), runs as many suites at once as its -j says.
#
# Inputs: PELORIN_SUITES_FILE, PELORIN_SUITE_LOADS (the table).

set(pelorin_load_names "")
set(pelorin_load_values "")
if(EXISTS "${PELORIN_SUITE_LOADS}")
  file(STRINGS "${PELORIN_SUITE_LOADS}" pelorin_loads REGEX "^[^#]")
  foreach(pelorin_load IN LISTS pelorin_loads)
    if(pelorin_load MATCHES "^([^\t]+)\t([0-9]+)\t([1-4])$")
      list(APPEND pelorin_load_names "${CMAKE_MATCH_1}")
      list(APPEND pelorin_load_values "${CMAKE_MATCH_2}:${CMAKE_MATCH_3}")
    else()
      message(WARNING "${PELORIN_SUITE_LOADS}: not a suite, its seconds and its quarters: ${pelorin_load}")
    endif()
  endforeach()
endif()

file(STRINGS "${PELORIN_SUITES_FILE}" pelorin_added REGEX "^add_test\\(\\[=\\[")
foreach(pelorin_line IN LISTS pelorin_added)
  if(NOT pelorin_line MATCHES "^add_test\\(\\[=\\[([^]]+)\\]=\\]")
    continue()
  endif()
  set(pelorin_suite "${CMAKE_MATCH_1}")
  # CTest reads this without the project's policies: no IN_LIST.
  list(FIND pelorin_load_names "${pelorin_suite}" pelorin_at)
  if(pelorin_at EQUAL -1)
    set_tests_properties("${pelorin_suite}" PROPERTIES RESOURCE_GROUPS "cores:4,memory:2")
  else()
    list(GET pelorin_load_values ${pelorin_at} pelorin_value)
    string(REPLACE ":" ";" pelorin_value "${pelorin_value}")
    list(GET pelorin_value 0 pelorin_seconds)
    list(GET pelorin_value 1 pelorin_quarters)
    set_tests_properties("${pelorin_suite}" PROPERTIES COST ${pelorin_seconds}
      RESOURCE_GROUPS "cores:${pelorin_quarters},memory:2")
  endif()
endforeach()
