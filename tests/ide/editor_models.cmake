# The editor's shared models: word lists, highlighter, bracket matcher, options.
stepwell_test(test_editor_models
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor/test_kxutils.cpp
          ${CMAKE_CURRENT_LIST_DIR}/editor/test_kxvxsyn.cpp
          ${CMAKE_CURRENT_LIST_DIR}/editor/test_brackets.cpp
          ${CMAKE_CURRENT_LIST_DIR}/editor/test_lexer.cpp
          ${CMAKE_CURRENT_LIST_DIR}/editor/test_options.cpp
  LIBS ide_editor_models Qt6::Test)
target_include_directories(test_editor_models PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
stepwell_test_on_x(test_editor_models --gtest_filter=EditorOptionsTest.TheBackgroundColourIsBehindTheTextOfEveryStyleWithoutItsOwn)
