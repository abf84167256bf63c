# The debugger engine: TDebugger with its KAL step hook, the back-end
# interface, the breakpoint book both back-ends keep and the back-end over
# the first emulator (liblumo).
add_library(engine_debugger STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LDeb.h
  ${CMAKE_CURRENT_LIST_DIR}/UDebugger.h ${CMAKE_CURRENT_LIST_DIR}/UDebugger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KalStepHook.h ${CMAKE_CURRENT_LIST_DIR}/KalStepHook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BreakpointBook.h ${CMAKE_CURRENT_LIST_DIR}/BreakpointBook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lumo2Deb.h ${CMAKE_CURRENT_LIST_DIR}/Lumo2Deb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LumoKeyPress.h ${CMAKE_CURRENT_LIST_DIR}/LumoKeyPress.cpp)
target_include_directories(engine_debugger PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(engine_debugger PUBLIC engine_core engine_symbols engine_utils outside_headers Qt6::Core)
target_compile_options(engine_debugger PRIVATE ${STEPWELL_WARNINGS})
# liblumo is loaded from the program directory when the emulator first starts
# (LazyLibraries.h): built with the engine, not linked.
if(TARGET lumo)
  add_dependencies(engine_debugger lumo)
  target_compile_definitions(engine_debugger PRIVATE STEPWELL_HAVE_LUMO)
endif()
list(APPEND ENGINE_PARTS engine_debugger)
