# The KAL-level debugging window, with the plain rules it draws on: memory
# walks of its panels, texts of reals, grobs and arrays, and the stepping rules.
add_library(frontend_kalwin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KalFormat.h ${CMAKE_CURRENT_LIST_DIR}/KalFormat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KalWalkers.h ${CMAKE_CURRENT_LIST_DIR}/KalWalkers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KalStepping.h ${CMAKE_CURRENT_LIST_DIR}/KalStepping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kaldebform.h ${CMAKE_CURRENT_LIST_DIR}/kaldebform.cpp)
target_include_directories(frontend_kalwin PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(frontend_kalwin PUBLIC frontend_widgets frontend_shell engine_debugger engine_decoders
  engine_symbols engine_settings)
target_compile_options(frontend_kalwin PRIVATE ${STEPWELL_WARNINGS})
