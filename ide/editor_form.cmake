# The source editor window.
add_library(ide_editor STATIC
  ${CMAKE_CURRENT_LIST_DIR}/editor/SourceEditForm.h ${CMAKE_CURRENT_LIST_DIR}/editor/SourceEditForm.cpp)
target_include_directories(ide_editor PUBLIC ${CMAKE_CURRENT_LIST_DIR}/editor)
target_link_libraries(ide_editor PUBLIC ide_editor_models ide_toolchain frontend_main engine_debugger engine_symbols)
target_compile_options(ide_editor PRIVATE ${STEPWELL_WARNINGS})
