# The source editor's highlighter: a whole 5 MB file, and one keystroke in it.
stepwell_bench(bench_ide_editor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ide_editor/bench_highlight.cpp
  LIBS ide_editor_models)
