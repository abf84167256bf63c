stepwell_test(test_corvid
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/corvid/test_semantics.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corvid/test_lengths.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corvid/test_machine.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corvid/test_run_hooks.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corvid/test_loop_thread.cpp
  LIBS corvid)
