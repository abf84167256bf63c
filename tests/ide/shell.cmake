stepwell_test(test_ide_shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ide_shell.cpp
  LIBS widgets Qt6::Test)
target_include_directories(test_ide_shell PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
