# Every library, program, test and benchmark of ours is made by one of the functions below, so a
# new folder gets the same warnings and the same fast build without further thought:
# - its sources compile in unity batches (PELORIN_UNITY_BATCH files a translation unit), so the
#   Qt, QCoro and GoogleTest headers and the codec's templates are parsed once a batch;
# - it reuses one precompiled header per kind of target, chosen by the folder it lives in
#   (`plain` for the programs without Qt, `companion` for the agent's code, `qt` for the client
#   core, `widgets` for the windows), with GoogleTest added for tests.
#
#   pelorin_library(<name> [OBJECT] SOURCES … [LIBS …] [PRIVATE_LIBS …])
#                                             shared in a sanitized build (PELORIN_SHARED_TREE), so
#                                             the test programs load one copy of the code they test
#   pelorin_program(<name> SOURCES … [LIBS …])
#   pelorin_test(<name> SOURCES … [LIBS …])     one executable per folder, discovered by CTest
#   pelorin_bench(<name> SOURCES … [LIBS …])
#   pelorin_unchecked_code(<target>)          a program that only drives the product's code (a gallery)
#
# A source that cannot share a batch (it defines something another source of its target defines
# too) is mended by renaming, not left out of the batch.

# A sanitized build's test programs and benchmarks each carried a static copy of every library they
# reach, which came to most of the check's 17 GB. Its libraries are shared instead: the code lies on
# disk once. Only the product's libraries: the test folders' own link GoogleTest, whose one static
# copy each test program keeps. Such a build is never installed (its programs load the build's
# libraries, not their install's).
option(PELORIN_SHARED_TREE "The tree's libraries as shared objects (the check's sanitized build)" ${PELORIN_SANITIZE})
if(PELORIN_SHARED_TREE AND PELORIN_FUZZ)
  set(PELORIN_SHARED_TREE OFF)
endif()

set(PELORIN_UNITY_BATCH 8 CACHE STRING "Sources compiled together in one unity translation unit")
option(PELORIN_PCH "Reuse one precompiled header per kind of target" ON)
# The fuzz build is small, and its targets of one kind mix position-independent code with plain
# executables, which clang will not serve from one header.
if(PELORIN_FUZZ)
  set(PELORIN_PCH OFF)
endif()

# Links of sanitized test programs dominate a cold build's tail; mold or lld take seconds where
# the default linker takes minutes.
find_program(PELORIN_MOLD mold)
find_program(PELORIN_LLD NAMES ld.lld ld.lld-14)
if(PELORIN_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-fuse-ld=mold)
elseif(PELORIN_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Some libraries' flags (libsecret's -pthread) define _REENTRANT, which the standard headers read;
# with it everywhere, one precompiled header serves targets with and without them.
add_compile_options(-pthread)

# The kind of a target follows its layer: the first folder under the top (or under tests/).
function(_pelorin_kind out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^tests/" "" rel "${rel}")
  string(REGEX REPLACE "/.*" "" layer "${rel}")
  if(layer STREQUAL "companion")
    set(${out} companion PARENT_SCOPE)
  elseif(layer MATCHES "^(base|tools|helper)$")
    set(${out} plain PARENT_SCOPE)
  elseif(layer MATCHES "^(design|desktop)$")
    set(${out} widgets PARENT_SCOPE)
  else()
    set(${out} qt PARENT_SCOPE)
  endif()
endfunction()

# The precompiled headers: only headers from outside the tree, so a change of ours never
# rebuilds them. One donor target per kind; every target of that kind reuses its header.
set(_pelorin_pch_plain
  <algorithm> <array> <chrono> <cstdint> <cstring> <functional> <map> <memory> <optional> <set>
  <string> <string_view> <utility> <variant> <vector>)
set(_pelorin_pch_companion ${_pelorin_pch_plain})
set(_pelorin_pch_qt ${_pelorin_pch_plain}
  <QByteArray> <QDateTime> <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QObject>
  <QPointer> <QString> <QStringList> <QUrl> <QUuid> <QCoro/QCoroTask>)
set(_pelorin_pch_widgets ${_pelorin_pch_qt} <QWidget> <QLabel> <QVBoxLayout> <QHBoxLayout> <QPushButton>)
set(_pelorin_pch_test <gtest/gtest.h> <gmock/gmock.h>)

# UndefinedBehaviorSanitizer reads an object's type information, the first time it meets a type,
# through a pipe it opens for the read. The agent serves on when it runs out of descriptors, where
# that pipe cannot be opened and the check reports a valid object as of no type and ends the agent;
# so the agent's code is built without that one check (AddressSanitizer and every other check stay).
function(_pelorin_companion_checks target)
  if(PELORIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()

function(_pelorin_pch_donor kind test pic out)
  # Tests are built without UndefinedBehaviorSanitizer at all, so the agent's share the plain header.
  if(kind STREQUAL "companion" AND test)
    set(kind plain)
  endif()
  set(donor pelorin_pch_${kind})
  set(headers ${_pelorin_pch_${kind}})
  if(test)
    string(APPEND donor _test)
    list(APPEND headers ${_pelorin_pch_test})
  endif()
  # The Qt kinds are position-independent throughout; a shared library of the others takes a
  # header of its own, since clang serves a header only to code of the same kind.
  if(pic AND NOT kind MATCHES "^(qt|widgets)$")
    string(APPEND donor _pic)
  endif()
  set(${out} ${donor} PARENT_SCOPE)
  if(TARGET ${donor})
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/pch/${donor}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The donor of a shared precompiled header.\n")
  endif()
  add_library(${donor} OBJECT EXCLUDE_FROM_ALL ${source})
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  # A precompiled header is taken only where every macro it was made with is defined alike, so
  # the donor takes the libraries' include folders but none of their QT_…_LIB definitions.
  set(libs)
  if(kind STREQUAL "qt" OR kind STREQUAL "widgets")
    find_package(QCoro6 REQUIRED COMPONENTS Core)
    list(APPEND libs Qt6::Core QCoro6::Core)
    set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  if(pic)
    set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  if(kind STREQUAL "widgets")
    find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
    list(APPEND libs Qt6::Widgets)
  endif()
  foreach(lib ${libs})
    target_include_directories(${donor} SYSTEM PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  # Qt defines QT_NO_DEBUG for every configuration but Debug, and its headers read it.
  if(libs)
    target_compile_definitions(${donor} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
  endif()
  # Every test links GoogleTest, so its definitions are every test's too.
  if(test)
    target_link_libraries(${donor} PRIVATE GTest::gmock)
    _pelorin_test_code(${donor})
  endif()
  if(kind STREQUAL "companion")
    _pelorin_companion_checks(${donor})
  endif()
  pelorin_warnings(${donor})
  target_precompile_headers(${donor} PRIVATE ${headers})
  # clang stamps the header with its sources' times, which a fresh clone changes; unstamped, the
  # compiler cache serves every clone the same objects.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${donor} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# Test code is most of what the check compiles, and its own speed never matters: it is compiled
# without optimisation or debugging information (a test's failure names its file and line itself),
# and, in a sanitized build, with AddressSanitizer alone, less its watch on locals used after their
# scope, which costs a sixth of a test's compile. The code under test keeps the build's level, its
# debugging information and every check of both sanitizers.
function(_pelorin_test_code target)
  target_compile_options(${target} PRIVATE -O0)
  pelorin_unchecked_code(${target})
endfunction()

# Code that only drives the product's code, as tests do (the benchmarks, which the check never times,
# and the galleries): built as tests are, but at the build's level, which the precompiled header it
# shares was made at.
function(pelorin_unchecked_code target)
  target_compile_options(${target} PRIVATE -g0)
  if(PELORIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined -fno-sanitize-address-use-after-scope)
  endif()
endfunction()

# What every target of ours gets.
function(pelorin_fast_build target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  pelorin_warnings(${target})
  _pelorin_kind(kind)
  if(kind STREQUAL "plain" OR kind STREQUAL "companion")
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  endif()
  if(kind STREQUAL "companion" AND NOT ARG_TEST)
    _pelorin_companion_checks(${target})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PELORIN_UNITY_BATCH})
  get_target_property(type ${target} TYPE)
  # moc's output compiles alone; most targets have little or none, and loading a precompiled
  # header would cost more than it saves there.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  if(PELORIN_PCH AND NOT type STREQUAL "INTERFACE_LIBRARY")
    set(pic OFF)
    if(type STREQUAL "SHARED_LIBRARY")
      set(pic ON)
    endif()
    _pelorin_pch_donor(${kind} "${ARG_TEST}" ${pic} donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
    # A header gcc refuses would be parsed again in every batch without a word (clang stops).
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Werror=invalid-pch>)
  endif()
endfunction()

function(pelorin_library name)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${ARG_SOURCES})
  elseif(PELORIN_SHARED_TREE AND NOT rel MATCHES "^tests(/|$)")
    add_library(${name} SHARED ${ARG_SOURCES})
    # No export macro: every symbol is visible, as in the static build, and the compile line stays
    # the static build's.
    set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  pelorin_fast_build(${name})
endfunction()

function(pelorin_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  pelorin_fast_build(${name})
endfunction()

# Every test program, run as root, first makes the clone reachable for the other users it runs code
# as (tests/support/ReachableClone.cpp): one object, compiled once.
function(_pelorin_reachable_clone target)
  if(NOT TARGET pelorin_reachable_clone)
    add_library(pelorin_reachable_clone OBJECT ${PROJECT_SOURCE_DIR}/tests/support/ReachableClone.cpp)
    target_compile_definitions(pelorin_reachable_clone PRIVATE
      PELORIN_CLONE_SOURCE="${PROJECT_SOURCE_DIR}" PELORIN_CLONE_BUILD="${PROJECT_BINARY_DIR}")
    set_target_properties(pelorin_reachable_clone PROPERTIES AUTOMOC OFF)
    pelorin_warnings(pelorin_reachable_clone)
    _pelorin_test_code(pelorin_reachable_clone)
  endif()
  target_link_libraries(${target} PRIVATE pelorin_reachable_clone)
endfunction()

# Every test program says what it did not run and why (tests/support/SkipReport.h).
function(_pelorin_skip_report target)
  if(NOT TARGET pelorin_skip_report)
    add_library(pelorin_skip_report OBJECT ${PROJECT_SOURCE_DIR}/tests/support/SkipReport.cpp)
    target_include_directories(pelorin_skip_report PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(pelorin_skip_report PRIVATE GTest::gtest)
    set_target_properties(pelorin_skip_report PROPERTIES AUTOMOC OFF)
    pelorin_warnings(pelorin_skip_report)
    _pelorin_test_code(pelorin_skip_report)
  endif()
  target_link_libraries(${target} PRIVATE pelorin_skip_report)
endfunction()

# Every test program with Qt lets the work its last test's owners cancelled end before its
# application goes (tests/support/CancelledWorkAtEnd.cpp): one object, compiled once.
function(_pelorin_cancelled_work_at_end target)
  if(NOT TARGET pelorin_cancelled_work_at_end)
    add_library(pelorin_cancelled_work_at_end OBJECT ${PROJECT_SOURCE_DIR}/tests/support/CancelledWorkAtEnd.cpp)
    target_link_libraries(pelorin_cancelled_work_at_end PUBLIC pelorin_client_async GTest::gtest)
    set_target_properties(pelorin_cancelled_work_at_end PROPERTIES AUTOMOC OFF)
    pelorin_warnings(pelorin_cancelled_work_at_end)
    _pelorin_test_code(pelorin_cancelled_work_at_end)
  endif()
  target_link_libraries(${target} PRIVATE pelorin_cancelled_work_at_end)
endfunction()

# One test executable per source folder keeps links few. CTest runs each GoogleTest suite of it as
# one test (cmake/PelorinTestSuites.cmake), side by side with the others.
set(_pelorin_suites_script ${CMAKE_CURRENT_LIST_DIR}/PelorinTestSuites.cmake)
set(_pelorin_loads_script ${CMAKE_CURRENT_LIST_DIR}/PelorinSuiteLoads.cmake)
function(pelorin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  _pelorin_reachable_clone(${name})
  _pelorin_skip_report(${name})
  pelorin_fast_build(${name} TEST)
  _pelorin_test_code(${name})

  # Run by hand or by the check, a suite sees the same environment. OpenSSL's per-thread state,
  # which Qt's network threads may still hold when a program with Qt ends, is the one leak that is
  # not ours (tests/lsan.supp); programs without Qt are checked with no suppression at all.
  _pelorin_kind(kind)
  if(kind STREQUAL "plain" OR kind STREQUAL "companion")
    set(lsan "print_suppressions=0")
  else()
    set(lsan "suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
    _pelorin_cancelled_work_at_end(${name})
  endif()
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D TEST_TARGET=${name}
            -D TEST_TIMEOUT=600 -D TEST_LSAN=${lsan} -D OUTPUT=${suites} -P ${_pelorin_suites_script}
    BYPRODUCTS ${suites}
    VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include}
    "if(EXISTS [=[${suites}]=])\n"
    "  include([=[${suites}]=])\n"
    "  set(PELORIN_SUITES_FILE [=[${suites}]=])\n"
    "  set(PELORIN_SUITE_LOADS [=[${PROJECT_SOURCE_DIR}/tests/SuiteLoads.txt]=])\n"
    "  include([=[${_pelorin_loads_script}]=])\n"
    "else()\n"
    "  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# A test or bench that lays out the companion agent's install as a package does: the agent, the
# test entry with its node launcher, the package and gateway doubles.
function(pelorin_uses_companion_install target)
  find_program(PELORIN_SYSTEM_NODE node REQUIRED)
  add_dependencies(${target} PelorinCompanionAgent pelorin_test_node_launcher pelorin_test_companion_agent)
  target_compile_definitions(${target} PRIVATE
    PELORIN_COMPANION_AGENT="$<TARGET_FILE:PelorinCompanionAgent>"
    PELORIN_TEST_NODE_LAUNCHER="$<TARGET_FILE:pelorin_test_node_launcher>"
    PELORIN_TEST_COMPANION_AGENT="$<TARGET_FILE:pelorin_test_companion_agent>"
    PELORIN_SYSTEM_NODE="${PELORIN_SYSTEM_NODE}"
    PELORIN_PACKAGE_DOUBLE="${PROJECT_SOURCE_DIR}/tests/companion/package-double"
    PELORIN_GATEWAY_DOUBLE="${PROJECT_SOURCE_DIR}/tests/gateway-double")
endfunction()

function(pelorin_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  pelorin_fast_build(${name})
  pelorin_unchecked_code(${name})
  set_property(GLOBAL APPEND PROPERTY PELORIN_BENCHES ${name})
endfunction()
