# A library loaded at its first use (as the program loads the emulators):
# a probe program beside it, and a copy of the probe without it.
include(${CMAKE_SOURCE_DIR}/cmake/LazyLink.cmake)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(_lazy_dir ${CMAKE_BINARY_DIR}/tests/lazy-probe)
  add_library(lazyprobe SHARED ${CMAKE_CURRENT_LIST_DIR}/lazy/probe_library.cpp)
  set_target_properties(lazyprobe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${_lazy_dir})
  add_executable(lazy_probe ${CMAKE_CURRENT_LIST_DIR}/lazy/probe.cpp)
  target_link_libraries(lazy_probe PRIVATE engine_core lazyprobe)
  # The library is found beside the program only, as in the program directory.
  set_target_properties(lazy_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_lazy_dir}
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  stepwell_lazy_link(lazy_probe lazyprobe)
  stepwell_test(test_lazy_link
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lazy/test_lazy_link.cpp
    LIBS Qt6::Core)
  target_compile_definitions(test_lazy_link PRIVATE LAZY_PROBE="$<TARGET_FILE:lazy_probe>")
  add_dependencies(test_lazy_link lazy_probe)
endif()
