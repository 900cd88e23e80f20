# One library per subsystem folder. Sources are found by glob so that a new file needs no edit here.
# SOURCES adds single files; EXCLUDE drops globbed files whose path below the folder matches any of its
# regular expressions.
function(qz_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;LINKS;SOURCES;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c")
    list(APPEND sources ${found})
  endforeach()
  # Patterns see the path below this folder (with a leading '/'), never where the tree was checked
  # out: a clone under a folder named like an excluded one keeps its sources.
  set(kept)
  foreach(file IN LISTS sources)
    file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${file}")
    set(drop FALSE)
    foreach(pattern IN LISTS ARG_EXCLUDE)
      if("/${relative}" MATCHES "${pattern}")
        set(drop TRUE)
      endif()
    endforeach()
    if(NOT drop)
      list(APPEND kept "${file}")
    endif()
  endforeach()
  set(sources ${kept})
  foreach(file IN LISTS ARG_SOURCES)
    list(APPEND sources "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/QzTestSuites.cmake)

# One GoogleTest executable per subsystem, made of every test source under the given folder but
# those under the EXCLUDE sub-folders (which have executables of their own).
function(qz_test_executable target dir)
  cmake_parse_arguments(ARG "" "" "LINKS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  foreach(sub IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${dir}/${sub}/")
  endforeach()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} qz_test_support qz_test_main GTest::gmock)
  # The code under test keeps both sanitizers; the tests' own code, mostly expanded assertion
  # macros, keeps AddressSanitizer only, which saves a fifth of its compile time.
  if(QZ_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  # GoogleTest and the standard headers most tests include, parsed once per executable.
  target_precompile_headers(${target} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <algorithm> <chrono> <cmath> <cstdlib> <cstring> <functional> <map>
    <memory> <set> <string> <thread> <vector>)
  qz_test_suites(${target})
endfunction()
