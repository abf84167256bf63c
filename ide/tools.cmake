# The tools around the ROM: entry-point queries and reports, the module map,
# the one-line evaluator's program (plain code), and their windows.
set(_tl ${CMAKE_CURRENT_LIST_DIR}/tools)
add_library(ide_tools STATIC
  ${_tl}/EntryQuery.h ${_tl}/EntryQuery.cpp
  ${_tl}/EntryLists.h ${_tl}/EntryLists.cpp
  ${_tl}/ModuleMap.h ${_tl}/ModuleMap.cpp
  ${_tl}/TextEval.h ${_tl}/TextEval.cpp)
target_include_directories(ide_tools PUBLIC ${_tl})
target_link_libraries(ide_tools PUBLIC engine_symbols engine_decoders engine_debugger engine_utils ide_editor_models Qt6::Core)
target_compile_options(ide_tools PRIVATE ${STEPWELL_WARNINGS})

add_library(ide_tools_windows STATIC
  ${_tl}/UnResolved.h ${_tl}/UnResolved.cpp
  ${_tl}/Mandel.h ${_tl}/Mandel.cpp
  ${_tl}/mapnebra.h ${_tl}/mapnebra.cpp
  ${_tl}/FTxtEval.h ${_tl}/FTxtEval.cpp)
target_link_libraries(ide_tools_windows PUBLIC ide_tools ide_dib widgets engine_debugger Qt6::Widgets)
target_compile_options(ide_tools_windows PRIVATE ${STEPWELL_WARNINGS})
