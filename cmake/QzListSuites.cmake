# Run by qz_test_suites after a build: lists the executable's cases and writes its CTest entries (a
# long suite's own, a batch of short ones, or a case's), and the plain list of its cases.
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${status}):\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(cases "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^ ")
    string(STRIP "${line}" name)
    string(APPEND cases "${suite}.${name}\n")
    list(APPEND "cases_${suite}" "${name}")
  else()
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    list(APPEND suites "${suite}")
  endif()
endforeach()
# The entries' usual run times in seconds (COSTS_FILE: "<Suite> <seconds>" lines, and
# "<executable>/<n>" for a batch): CTest starts the longest first, so that on a fresh tree, which has
# no times of its own yet, they do not end last.
if(COSTS_FILE AND EXISTS "${COSTS_FILE}")
  file(STRINGS "${COSTS_FILE}" cost_lines REGEX "^[A-Za-z_][A-Za-z0-9_/]* +[0-9.]+$")
  foreach(line IN LISTS cost_lines)
    string(REGEX MATCH "^([^ ]+) +([0-9.]+)$" line "${line}")
    set("cost_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endforeach()
endif()
# Suites the costs file rates at SPLIT_COST seconds or more are split into their cases, when each
# case's share is SPLIT_CASE_COST or more (a process of its own costs its start and its exit).
set(SPLIT_COST 60)
set(SPLIT_CASE_COST 15)
# Short suites (the costs file does not list them) run a batch of BATCH_SIZE to a process: alone,
# each would cost a process's start and exit (about a core-second under a whole run's load on this
# tree's sanitized executables, more than most such suites take). A batch is named after its
# executable and number and labelled with its suites, by which `scripts/test -R` finds it.
set(BATCH_SIZE 12)
get_filename_component(executable_name "${EXECUTABLE}" NAME)
set(batch "")
set(batch_count 0)
set(batch_number 0)
macro(flush_batch)
  if(batch_count GREATER 0)
    math(EXPR batch_number "${batch_number} + 1")
    list(JOIN batch ".*:" batch_filter)
    set(batch_cost "")
    if(DEFINED "cost_${executable_name}/${batch_number}")
      set(batch_cost " COST ${cost_${executable_name}/${batch_number}}")
    endif()
    string(APPEND script
      "add_test([=[${executable_name}/${batch_number}]=] [==[${EXECUTABLE}]==] [=[--gtest_filter=${batch_filter}.*]=])\n"
      "set_tests_properties([=[${executable_name}/${batch_number}]=] PROPERTIES TIMEOUT ${TIMEOUT}${batch_cost} LABELS [=[${batch}]=] WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
    set(batch "")
    set(batch_count 0)
  endif()
endmacro()
set(script "")
foreach(suite IN LISTS suites)
  set(cost 0)
  if(DEFINED "cost_${suite}")
    set(cost "${cost_${suite}}")
  elseif(suite MATCHES "ByHand$" AND DEFINED cost_ByHand)
    # A by-hand suite the file does not list yet (a new one) drives the program in a window: it
    # counts as long, not as short, so that it does not end the run alone.
    set(cost "${cost_ByHand}")
  endif()
  # A long suite of several cases runs as an entry per case ("Suite.Case"): its cases each take a
  # test slot, rather than one slot taking them in turn at the end of the run.
  list(LENGTH "cases_${suite}" count)
  set(case_cost 0)
  if(count GREATER 1)
    math(EXPR case_cost "(${cost} + ${count} - 1) / ${count}")
  endif()
  if(count GREATER 1 AND cost GREATER_EQUAL SPLIT_COST AND case_cost GREATER_EQUAL SPLIT_CASE_COST)
    foreach(name IN LISTS "cases_${suite}")
      string(APPEND script
        "add_test([=[${suite}.${name}]=] [==[${EXECUTABLE}]==] [=[--gtest_filter=${suite}.${name}]=])\n"
        "set_tests_properties([=[${suite}.${name}]=] PROPERTIES TIMEOUT ${TIMEOUT} COST ${case_cost} WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
    endforeach()
    continue()
  endif()
  if(cost EQUAL 0)
    list(APPEND batch "${suite}")
    math(EXPR batch_count "${batch_count} + 1")
    if(batch_count EQUAL BATCH_SIZE)
      flush_batch()
    endif()
    continue()
  endif()
  string(APPEND script
    "add_test([=[${suite}]=] [==[${EXECUTABLE}]==] [=[--gtest_filter=${suite}.*]=])\n"
    "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${TIMEOUT} COST ${cost} WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
endforeach()
flush_batch()
file(WRITE "${SUITES_FILE}" "${script}")
file(WRITE "${CASES_FILE}" "${cases}")
