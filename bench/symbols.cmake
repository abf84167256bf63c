# Symbol loading and the lookups of the symbol tables and the source map.
stepwell_bench(bench_symbols
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/symbols/bench_symbols.cpp
  LIBS engine_symbols)
