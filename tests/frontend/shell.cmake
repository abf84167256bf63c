stepwell_test(test_frontend_shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_windowpossave.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_shell_widgets.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_mainform.cpp
          ${CMAKE_CURRENT_LIST_DIR}/QtTestApp.h
  LIBS frontend_main Qt6::Test)
target_include_directories(test_frontend_shell PRIVATE ${CMAKE_CURRENT_LIST_DIR})
