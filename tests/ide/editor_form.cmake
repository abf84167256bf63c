# The source editor: its plain rules without widgets, the window, and the
# window at a stop on the real first emulator in a program built by our toolchain.
stepwell_test(test_editor_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editor_rules.cpp
  LIBS ide_editor_rules)
