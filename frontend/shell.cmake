# The application shell: the prompt service on widgets, the slot guard, the one
# editor control, the window-position store, the version label and the About box.
set(STEPWELL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.h.in ${STEPWELL_GENERATED_DIR}/stepwell_version.h @ONLY)

add_library(frontend_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WidgetPrompt.h ${CMAKE_CURRENT_LIST_DIR}/WidgetPrompt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SlotGuard.h ${CMAKE_CURRENT_LIST_DIR}/SlotGuard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditorControl.h ${CMAKE_CURRENT_LIST_DIR}/EditorControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditorKeys.h ${CMAKE_CURRENT_LIST_DIR}/EditorKeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrowseFileName.h ${CMAKE_CURRENT_LIST_DIR}/BrowseFileName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowsPosSave.h ${CMAKE_CURRENT_LIST_DIR}/windowsPosSave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmulatorWindows.h ${CMAKE_CURRENT_LIST_DIR}/EmulatorWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionLabel.h ${CMAKE_CURRENT_LIST_DIR}/VersionLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UAbout.h ${CMAKE_CURRENT_LIST_DIR}/UAbout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LumoIni.h ${CMAKE_CURRENT_LIST_DIR}/LumoIni.cpp)
target_include_directories(frontend_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${STEPWELL_GENERATED_DIR})
target_link_libraries(frontend_shell PUBLIC engine_core engine_settings engine_utils Qt6::Widgets QScintilla::QScintilla)
target_compile_options(frontend_shell PRIVATE ${STEPWELL_WARNINGS})

# The main window with the command line, symbol loading, completion and
# templates; the breakpoint dialog; and the program.
add_library(frontend_main STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mainform.h ${CMAKE_CURRENT_LIST_DIR}/mainform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.h ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompletionProposal.h ${CMAKE_CURRENT_LIST_DIR}/CompletionProposal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutoComplete.h ${CMAKE_CURRENT_LIST_DIR}/AutoComplete.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FBreakPointChoice.h ${CMAKE_CURRENT_LIST_DIR}/FBreakPointChoice.cpp)
target_link_libraries(frontend_main PUBLIC frontend_shell ide_shell engine_debugger engine_symbols)
target_compile_options(frontend_main PRIVATE ${STEPWELL_WARNINGS})

# The program's windows in their start-up order, its exit and its end on a signal.
add_library(frontend_program STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ProgramWindows.h ${CMAKE_CURRENT_LIST_DIR}/ProgramWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TerminationSignals.h ${CMAKE_CURRENT_LIST_DIR}/TerminationSignals.cpp)
target_include_directories(frontend_program PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(frontend_program PUBLIC frontend_main frontend_cpuwin frontend_kalwin ide_editor designer_window ide_tools_windows)
target_compile_options(frontend_program PRIVATE ${STEPWELL_WARNINGS})

add_executable(stepwell ${CMAKE_CURRENT_LIST_DIR}/stepwell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FontWarmUp.h ${CMAKE_CURRENT_LIST_DIR}/FontWarmUp.cpp)
find_package(Fontconfig REQUIRED)
target_link_libraries(stepwell PRIVATE Fontconfig::Fontconfig frontend_program)
target_compile_options(stepwell PRIVATE ${STEPWELL_WARNINGS})
