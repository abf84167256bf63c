stepwell_test(test_ide_tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_entry_tools.cpp ${CMAKE_CURRENT_LIST_DIR}/test_module_map.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_eval_mandel.cpp
  LIBS ide_tools_windows)
target_include_directories(test_ide_tools PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine/symbols
  ${CMAKE_SOURCE_DIR}/tests/engine/debugger ${CMAKE_SOURCE_DIR}/tests/frontend)
target_compile_definitions(test_ide_tools PRIVATE SYMBOLS_FIXTURES="${CMAKE_SOURCE_DIR}/tests/engine/fixtures/symbols")

if(TARGET lumo AND TARGET firmware)
  stepwell_test(test_text_eval_lumo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_text_eval_lumo.cpp
    LIBS ide_tools_windows lumo)
  target_include_directories(test_text_eval_lumo PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
  add_dependencies(test_text_eval_lumo firmware)
endif()

if(TARGET firmware)
  stepwell_test(test_tool_windows SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tool_windows.cpp LIBS ide_tools_windows)
  target_include_directories(test_tool_windows PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
  add_dependencies(test_tool_windows firmware)
endif()

if(TARGET lumo AND TARGET firmware)
  stepwell_test(test_fptr_lumo SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fptr_lumo.cpp LIBS ide_tools_windows lumo)
  target_include_directories(test_fptr_lumo PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
  add_dependencies(test_fptr_lumo firmware)
endif()

if(TARGET firmware AND TARGET rozuvuzedi)
  stepwell_test(test_references_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_references_program.cpp
    LIBS ide_tools ide_build)
  target_compile_definitions(test_references_program PRIVATE SYMBOLS_FIXTURES="${CMAKE_SOURCE_DIR}/tests/engine/fixtures/symbols")
  add_dependencies(test_references_program firmware)
endif()

if(TARGET QMHelper AND TARGET quillm AND TARGET firmware)
  stepwell_test(test_text_eval_quill SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_text_eval_quill.cpp
    LIBS ide_tools_windows quill_window Qt6::Test)
  target_include_directories(test_text_eval_quill PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
  stepwell_test_on_x(test_text_eval_quill --gtest_filter=QuillEvaluator.ABusyCalculator*)
  add_dependencies(test_text_eval_quill firmware quill_face)
endif()
