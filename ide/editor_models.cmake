# The editor's shared models: highlighter, word lists, bracket matcher, options and templates.
add_library(ide_editor_models STATIC
  ${CMAKE_CURRENT_LIST_DIR}/editor/EditorServices.h ${CMAKE_CURRENT_LIST_DIR}/editor/EditorServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor/EditorOptions.h ${CMAKE_CURRENT_LIST_DIR}/editor/EditorOptions.cpp)
target_include_directories(ide_editor_models PUBLIC ${CMAKE_CURRENT_LIST_DIR}/editor)
target_link_libraries(ide_editor_models PUBLIC frontend_shell frontend_main ide_shell Qt6::Widgets QScintilla::QScintilla)
target_compile_options(ide_editor_models PRIVATE ${STEPWELL_WARNINGS})
