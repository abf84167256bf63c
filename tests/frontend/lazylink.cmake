# A library loaded from the program directory at its first use (as the program
# loads the emulators): a probe program beside it, copies of the probe without it.
set(_lazy_dir ${CMAKE_BINARY_DIR}/tests/lazy-probe)
add_library(lazyprobe SHARED ${CMAKE_CURRENT_LIST_DIR}/lazy/probe_library.cpp)
set_target_properties(lazyprobe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${_lazy_dir})
add_executable(lazy_probe ${CMAKE_CURRENT_LIST_DIR}/lazy/probe.cpp)
target_link_libraries(lazy_probe PRIVATE engine_utils)
set_target_properties(lazy_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_lazy_dir})
add_dependencies(lazy_probe lazyprobe)
stepwell_test(test_lazy_link
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lazy/test_lazy_link.cpp
  LIBS Qt6::Core)
target_compile_definitions(test_lazy_link PRIVATE LAZY_PROBE="$<TARGET_FILE:lazy_probe>")
add_dependencies(test_lazy_link lazy_probe)
