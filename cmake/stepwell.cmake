# Shared build helpers.
#
# Several areas of the tree are written side by side, so each directory's
# CMakeLists.txt only pulls in the *.cmake fragments lying next to it: every
# area owns its own fragment, and one area's unfinished work never edits
# another's build file.
macro(stepwell_include_fragments)
  file(GLOB _fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _fragments)
  foreach(_fragment ${_fragments})
    include(${_fragment})
  endforeach()
endmacro()

set(STEPWELL_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# Qt's runtime directory for the tests: where no desktop session gives one,
# Qt would make one in /tmp that outlives the run. Qt wants it private.
set(STEPWELL_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${STEPWELL_TEST_RUNTIME_DIR})
file(CHMOD ${STEPWELL_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# stepwell_test(NAME sources... LIBS libs...)
# One GoogleTest executable registered as one ctest entry; Qt widget tests
# run on the offscreen platform.
function(stepwell_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${STEPWELL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    STEPWELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" STEPWELL_BIN_DIR="${STEPWELL_BIN_DIR}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${STEPWELL_TEST_RUNTIME_DIR}")
  if(STEPWELL_ASAN)
    # Leaks are checked at exit; undefined behaviour fails the test instead of
    # only printing a line that a passing test's output hides.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  endif()
  if(STEPWELL_TSAN)
    # Qt is not instrumented: its own hand-overs between threads are not seen
    # (see the file). Every test program reads the same list.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp")
  endif()
endfunction()

# stepwell_test_on_x(NAME [SCREEN WxHxD] [ARGS...])
# Runs the test program NAME once more, as the ctest entry NAME_on_x, under
# the xcb platform on a virtual X server with a window manager (scripts/on-x):
# the window system's own key bindings and window states are part of the test.
# SCREEN gives the screen another size than 1600x1000x24; the entry is then
# NAME_on_x_WxH. ARGS go to the program (a --gtest_filter, say).
function(stepwell_test_on_x name)
  cmake_parse_arguments(X "" "SCREEN" "" ${ARGN})
  set(entry ${name}_on_x)
  if(X_SCREEN)
    string(REGEX REPLACE "x[0-9]+$" "" size ${X_SCREEN})
    set(entry ${name}_on_x_${size})
  endif()
  add_test(NAME ${entry} COMMAND ${CMAKE_SOURCE_DIR}/scripts/on-x $<TARGET_FILE:${name}> ${X_UNPARSED_ARGUMENTS}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  get_test_property(${name} ENVIRONMENT environment)
  # on-x gives the platform and the runtime directory of its own session.
  list(FILTER environment EXCLUDE REGEX "^(QT_QPA_PLATFORM|XDG_RUNTIME_DIR)=")
  if(X_SCREEN)
    list(APPEND environment "ON_X_SCREEN=${X_SCREEN}")
  endif()
  set_tests_properties(${entry} PROPERTIES TIMEOUT 600)
  if(environment)
    set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()

# stepwell_bench(NAME sources... LIBS libs...)
function(stepwell_bench name)
  if(NOT STEPWELL_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  # Our own main prints each benchmark's ratio to its anchor after the runs.
  add_executable(${name} ${B_SOURCES} ${CMAKE_SOURCE_DIR}/bench/common/AnchoredMain.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/common)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    STEPWELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" STEPWELL_BIN_DIR="${STEPWELL_BIN_DIR}")
endfunction()
