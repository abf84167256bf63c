# The binding to the toolchain library, loaded for each tool run.
add_library(ide_toolchain STATIC
  ${CMAKE_CURRENT_LIST_DIR}/build/ToolchainLibrary.h ${CMAKE_CURRENT_LIST_DIR}/build/ToolchainLibrary.cpp)
target_include_directories(ide_toolchain PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ide_toolchain PUBLIC engine_core engine_utils Qt6::Core)
target_compile_options(ide_toolchain PRIVATE ${STEPWELL_WARNINGS})
target_link_libraries(ide_toolchain PRIVATE ${CMAKE_DL_LIBS})
