stepwell_test(test_designer_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_designer_window.cpp
  LIBS designer_window Qt6::Test)
target_include_directories(test_designer_window PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
