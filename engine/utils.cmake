# Shared helpers: nibble stream, object files, hex and text helpers, paths,
# whole-file writes, the busy guard and the libraries of the program directory
# loaded at their first use.
add_library(engine_utils STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Utils.h ${CMAKE_CURRENT_LIST_DIR}/Utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtils.h ${CMAKE_CURRENT_LIST_DIR}/FileUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BusyGuard.h ${CMAKE_CURRENT_LIST_DIR}/BusyGuard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LazyLibraries.h ${CMAKE_CURRENT_LIST_DIR}/LazyLibraries.cpp)
target_include_directories(engine_utils PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(engine_utils PUBLIC engine_core Qt6::Core ${CMAKE_DL_LIBS})
target_compile_options(engine_utils PRIVATE ${STEPWELL_WARNINGS})
list(APPEND ENGINE_PARTS engine_utils)
