# Registers a GoogleTest executable with CTest as one entry per test suite rather than one per case:
# each entry is one process running "<Suite>.*", so a run starts a few hundred processes instead of
# one per case, and a failing entry's output still names every failing case.
#
# After each build the executable lists its cases; the list becomes "<target>_suites.cmake" (read by
# CTest) and "<build>/test-cases/<target>.txt" (one "Suite.Case" a line), where scripts/test finds the
# suites holding the cases that `-R` asks for. The executables' main (tests/support/main) narrows a
# suite to the cases matching QZ_TEST_CASES.
function(qz_test_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  set(cases_file "${CMAKE_BINARY_DIR}/test-cases/${target}.txt")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "SUITES_FILE=${suites_file}"
      -D "CASES_FILE=${cases_file}"
      -D "WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
      -D "TIMEOUT=${ARG_TIMEOUT}"
      -D "COSTS_FILE=${PROJECT_SOURCE_DIR}/cmake/QzTestCosts.txt"
      -P "${PROJECT_SOURCE_DIR}/cmake/QzListSuites.cmake"
    BYPRODUCTS "${suites_file}" "${cases_file}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${suites_file}\")\n  include(\"${suites_file}\")\nelse()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# The entries of this folder added with add_test that cmake/QzTestCosts.txt lists get their usual
# run time as COST, as the suites do (qz_test_suites), so that CTest starts them early.
function(qz_test_costs)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/QzTestCosts.txt")
  get_property(tests DIRECTORY PROPERTY TESTS)
  file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/QzTestCosts.txt" lines REGEX "^[A-Za-z_][A-Za-z0-9_]* +[0-9.]+$")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([^ ]+) +([0-9.]+)$" line "${line}")
    if(CMAKE_MATCH_1 IN_LIST tests)
      set_tests_properties(${CMAKE_MATCH_1} PROPERTIES COST ${CMAKE_MATCH_2})
    endif()
  endforeach()
endfunction()
