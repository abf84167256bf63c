# Errors and the prompt service: what every other engine unit may use.
add_library(engine_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Errors.h
  ${CMAKE_CURRENT_LIST_DIR}/Prompt.h ${CMAKE_CURRENT_LIST_DIR}/Prompt.cpp)
target_include_directories(engine_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(engine_core PUBLIC Qt6::Core)
target_compile_options(engine_core PRIVATE ${STEPWELL_WARNINGS})
list(APPEND ENGINE_PARTS engine_core)
