# The second-emulator link on a scripted machine: tables and rules.
stepwell_test(test_quill_units
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FakeQuillMachine.h
          ${CMAKE_CURRENT_LIST_DIR}/test_script.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_backend.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_session.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_widgets.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../frontend/QtTestApp.h
  LIBS quill_window frontend_main Qt6::Test)
target_include_directories(test_quill_units PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/frontend)
add_dependencies(test_quill_units quill_face)
# The emulator window's menus and keys where the user is.
stepwell_test_on_x(test_quill_units --gtest_filter=QuillWindowTest.*)

# What every back-end owes the debugger, run against both back-ends on their
# scripted libraries.
stepwell_test(test_backend_contract
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_backend_contract.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FakeQuillMachine.h
          ${CMAKE_SOURCE_DIR}/tests/engine/debugger/FakeLumo.h
  LIBS quill_core engine_debugger)
target_include_directories(test_backend_contract PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                           ${CMAKE_SOURCE_DIR}/tests/engine/debugger)

# The program's second emulator on the real libraries with our firmware.
if(TARGET QMHelper AND TARGET quillm AND TARGET firmware)
  stepwell_test(test_quill_program
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_program.cpp ${CMAKE_CURRENT_LIST_DIR}/../frontend/QtTestApp.h
    LIBS quill_window frontend_cpuwin Qt6::Test)
  target_include_directories(test_quill_program PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/frontend
                             ${CMAKE_SOURCE_DIR}/tests/outside/rom)
  add_dependencies(test_quill_program firmware quill_face rozutool)
endif()

# The build road with the second emulator chosen: F9 on the sample projects.
if(TARGET QMHelper AND TARGET quillm AND TARGET firmware AND TARGET ide_project AND TARGET lumo)
  stepwell_test(test_quill_project
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_project.cpp ${CMAKE_SOURCE_DIR}/tests/frontend/QtTestApp.h
    LIBS quill_window ide_project ide_tools_windows frontend_main frontend_memory frontend_breakpoints
         frontend_cpuwin lumo designer_model romservices Qt6::Test)
  target_include_directories(test_quill_project PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
  add_dependencies(test_quill_project rozuvuzedi firmware stepwell_samples quill_face)
  stepwell_test_on_x(test_quill_project
    --gtest_filter=ProjectOnBoth.TheCpuWindowsStepTicksAreThoseOfTheEmulatorItStopsOn:CounterOnBoth.*)
endif()
