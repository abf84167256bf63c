# The editor's shared models: highlighter, word lists, bracket matcher, options and templates.
set(_editor_models_dir ${CMAKE_CURRENT_LIST_DIR}/editor)
add_library(ide_editor_models STATIC
  ${_editor_models_dir}/kxUtils.h ${_editor_models_dir}/kxUtils.cpp
  ${_editor_models_dir}/kxVXSyn.h ${_editor_models_dir}/kxVXSyn.cpp
  ${_editor_models_dir}/raCheckBrackets.h ${_editor_models_dir}/raCheckBrackets.cpp
  ${_editor_models_dir}/kxVXLexer.h ${_editor_models_dir}/kxVXLexer.cpp
  ${_editor_models_dir}/EditorServices.h ${_editor_models_dir}/EditorServices.cpp
  ${_editor_models_dir}/EditorOptions.h ${_editor_models_dir}/EditorOptions.cpp)
target_include_directories(ide_editor_models PUBLIC ${_editor_models_dir})
target_link_libraries(ide_editor_models PUBLIC widgets Qt6::Widgets QScintilla::QScintilla)
target_compile_options(ide_editor_models PRIVATE ${STEPWELL_WARNINGS})
