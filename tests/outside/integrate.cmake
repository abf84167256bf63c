# Faults found by using the program end to end, each pinned by a test.
stepwell_test(test_corvid_history
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/corvid/test_history_resize.cpp
  LIBS corvid)
