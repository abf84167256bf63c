# The debugger engine over fake back-ends and a recording fake of liblumo.
stepwell_test(test_engine_debugger
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_debugger.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_debugger_kal.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_debugger_lumo.cpp
  LIBS engine_debugger)
