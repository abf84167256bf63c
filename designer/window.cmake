# The designer window.
add_library(designer_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window/VXObjectWidget.h ${CMAKE_CURRENT_LIST_DIR}/window/VXObjectWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/FInformEdit.h ${CMAKE_CURRENT_LIST_DIR}/window/FInformEdit.cpp)
target_include_directories(designer_window PUBLIC ${CMAKE_CURRENT_LIST_DIR}/window)
target_link_libraries(designer_window PUBLIC designer_model ide_dib ide_editor_models ide_editor_rules widgets
  engine_utils Qt6::Widgets QScintilla::QScintilla)
target_compile_options(designer_window PRIVATE ${STEPWELL_WARNINGS})
