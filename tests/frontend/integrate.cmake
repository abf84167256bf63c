# Faults found by using the program end to end, each pinned by a test.
stepwell_test(test_frontend_integrate
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shown_place.cpp
          ${CMAKE_CURRENT_LIST_DIR}/QtTestApp.h
  LIBS frontend_main Qt6::Test)
target_include_directories(test_frontend_integrate PRIVATE ${CMAKE_CURRENT_LIST_DIR})
