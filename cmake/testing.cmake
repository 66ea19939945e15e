# How a test is registered. Every test names its labels, from those below,
# and a timeout in seconds, long enough for a loaded machine of two cores:
#
#   varno_test(Suite.Name LABELS e2e TIMEOUT 120 COMMAND program args...
#              [PROPERTIES name value...])
#   varno_gtests(target LABELS unit TIMEOUT 120 [FILTER gtest-filter]
#                [TEST_PREFIX prefix])
#
# varno_gtests registers the tests that a GoogleTest program holds (those
# that its filter selects), each as a test of its own. A test that cannot
# run in a build is not registered in it; one that may find its tools
# missing where it runs says so and shows as skipped.
#
# The labels say what a test runs: unit (one piece of the program, or a
# check of the tree), conformance (the suite that every DOS implementation
# passes), e2e (the real program in a temporary directory), wine (the
# Windows build: every one of its tests), dosbox (VARNO.EXE in DOSBox) and
# package (a release package, unpacked and run). `ctest -L e2e` runs one.
set(VARNO_TEST_LABELS unit conformance e2e wine dosbox package)

if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY LABELS wine)
endif()

function(varno_check_test_properties name labels timeout)
  if(NOT labels OR NOT timeout)
    message(FATAL_ERROR "The test ${name} needs LABELS and a TIMEOUT")
  endif()
  foreach(label ${labels})
    if(NOT label IN_LIST VARNO_TEST_LABELS)
      message(FATAL_ERROR "The test ${name} has the label ${label}, which is none of ${VARNO_TEST_LABELS}")
    endif()
  endforeach()
endfunction()

function(varno_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "LABELS;COMMAND;PROPERTIES")
  varno_check_test_properties(${name} "${arg_LABELS}" "${arg_TIMEOUT}")
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" TIMEOUT ${arg_TIMEOUT} ${arg_PROPERTIES})
endfunction()

# One label: the tests of one program that need two are registered by two
# calls with filters.
function(varno_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;FILTER;TEST_PREFIX;LABELS" "")
  varno_check_test_properties(${target} "${arg_LABELS}" "${arg_TIMEOUT}")
  set(more "")
  if(arg_FILTER)
    list(APPEND more TEST_FILTER ${arg_FILTER})
  endif()
  if(arg_TEST_PREFIX)
    list(APPEND more TEST_PREFIX ${arg_TEST_PREFIX})
  endif()
  gtest_discover_tests(${target} ${more} DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${arg_LABELS} TIMEOUT ${arg_TIMEOUT})
endfunction()

# A test registered otherwise (add_test, gtest_discover_tests) is found here.
varno_test(Tests.EveryTestHasLabelsAndATimeout LABELS unit TIMEOUT 60
           COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_test_properties.cmake)
