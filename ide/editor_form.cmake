# The source editor: its plain rules (open files, navigation, scans) and its window.
add_library(ide_editor_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/editor/SourceFiles.h ${CMAKE_CURRENT_LIST_DIR}/editor/SourceFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor/SourceNavigation.h ${CMAKE_CURRENT_LIST_DIR}/editor/SourceNavigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor/SourceScans.h ${CMAKE_CURRENT_LIST_DIR}/editor/SourceScans.cpp)
target_include_directories(ide_editor_rules PUBLIC ${CMAKE_CURRENT_LIST_DIR}/editor)
target_link_libraries(ide_editor_rules PUBLIC engine_core engine_utils Qt6::Core)
target_compile_options(ide_editor_rules PRIVATE ${STEPWELL_WARNINGS})

find_package(Qt6 REQUIRED COMPONENTS PrintSupport)
add_library(ide_editor STATIC
  ${CMAKE_CURRENT_LIST_DIR}/editor/SourceEditForm.h ${CMAKE_CURRENT_LIST_DIR}/editor/SourceEditForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor/FindReplaceDialog.h ${CMAKE_CURRENT_LIST_DIR}/editor/FindReplaceDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor/SourcePrinter.h ${CMAKE_CURRENT_LIST_DIR}/editor/SourcePrinter.cpp)
target_include_directories(ide_editor PUBLIC ${CMAKE_CURRENT_LIST_DIR}/editor)
target_link_libraries(ide_editor PUBLIC ide_editor_rules ide_editor_models ide_toolchain widgets
  engine_debugger engine_symbols Qt6::PrintSupport)
target_compile_options(ide_editor PRIVATE ${STEPWELL_WARNINGS})
