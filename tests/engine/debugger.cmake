# The debugger engine over fake back-ends and a recording fake of liblumo.
stepwell_test(test_engine_debugger
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_debugger.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_debugger_kal.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_debugger_lumo.cpp
  LIBS engine_debugger)
set(_debugger_tests test_engine_debugger)

# End to end on the real first emulator, with its test hooks.
if(TARGET lumo)
  stepwell_test(test_engine_debugger_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_debugger_e2e.cpp
    LIBS engine_debugger lumo)
  list(APPEND _debugger_tests test_engine_debugger_e2e)
endif()

# Under ThreadSanitizer, Qt's own posted-event hand-over is not seen (see the file).
if(STEPWELL_TSAN)
  foreach(_test ${_debugger_tests})
    set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/fixtures/debugger/tsan.supp")
  endforeach()
endif()
