stepwell_bench(bench_corvid SOURCES ${CMAKE_CURRENT_LIST_DIR}/corvid/bench_corvid.cpp LIBS corvid)
