# The editor's shared models: highlighter, word lists, bracket matcher, options and templates.
set(_em ${CMAKE_CURRENT_LIST_DIR}/editor)
add_library(ide_editor_models STATIC
  ${_em}/kxUtils.h ${_em}/kxUtils.cpp
  ${_em}/kxVXSyn.h ${_em}/kxVXSyn.cpp
  ${_em}/raCheckBrackets.h ${_em}/raCheckBrackets.cpp
  ${_em}/kxVXLexer.h ${_em}/kxVXLexer.cpp
  ${_em}/EditorServices.h ${_em}/EditorServices.cpp
  ${_em}/EditorOptions.h ${_em}/EditorOptions.cpp)
target_include_directories(ide_editor_models PUBLIC ${_em})
target_link_libraries(ide_editor_models PUBLIC frontend_shell frontend_main ide_shell Qt6::Widgets QScintilla::QScintilla)
target_compile_options(ide_editor_models PRIVATE ${STEPWELL_WARNINGS})
