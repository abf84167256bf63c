# The settings store: the user's stored window positions and editor options.
add_library(engine_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Settings.h ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp)
target_include_directories(engine_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(engine_settings PUBLIC engine_core Qt6::Core)
target_compile_options(engine_settings PRIVATE ${STEPWELL_WARNINGS})
list(APPEND ENGINE_PARTS engine_settings)
