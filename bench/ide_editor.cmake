# The source editor's highlighter: a whole 5 MB file, and one keystroke in it.
stepwell_bench(bench_ide_editor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ide_editor/bench_highlight.cpp
  LIBS ide_editor_models)
# Opening a 5 MB tab-indented source in the source editor, against a bare
# editor control loading the same file.
stepwell_bench(bench_editor_open
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ide_editor/bench_open.cpp
  LIBS ide_editor)
