stepwell_bench(bench_entry_tools SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools/bench_entry_tools.cpp LIBS ide_tools)
