# Program start-up: command line, symbol loading, completion and templates,
# the main window's emulator menu and shortcuts, the breakpoint dialog.
stepwell_test(test_frontend_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_commandline.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_completion.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_startup_mainform.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_breakpointchoice.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StartupFixtures.h
          ${CMAKE_CURRENT_LIST_DIR}/QtTestApp.h
  LIBS frontend_main frontend_breakpoints Qt6::Test)
target_include_directories(test_frontend_startup PRIVATE ${CMAKE_CURRENT_LIST_DIR})
