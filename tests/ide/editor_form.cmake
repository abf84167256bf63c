# The source editor: its plain rules without widgets, the window, and the
# window at a stop on the real first emulator in a program built by our toolchain.
stepwell_test(test_editor_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editor_rules.cpp
  LIBS ide_editor_rules)
stepwell_test(test_editor_form
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editor_form.cpp
  LIBS ide_editor frontend_main Qt6::Test)
target_include_directories(test_editor_form PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
if(TARGET lumo AND TARGET firmware)
  stepwell_test(test_editor_form_lumo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editor_form_lumo.cpp
    LIBS ide_editor frontend_cpuwin lumo Qt6::Test)
  target_include_directories(test_editor_form_lumo PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
  add_dependencies(test_editor_form_lumo firmware rozutool)
endif()
# The editor window's keys with the window system's own bindings.
stepwell_test_on_x(test_editor_form
  --gtest_filter=EditorForm.*Key*:EditorForm.*Binding*:EditorForm.Tab*:EditorForm.MessageLinesLeadToTheirLines:EditorForm.AToolsRelativeNameOpensFromTheFolderItRanIn:EditorForm.AFailedReloadIsNotOfferedAgainUntilTheFileChangesAgain:EditorForm.F5AndF6*)
