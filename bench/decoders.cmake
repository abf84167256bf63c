stepwell_bench(bench_desasm SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoders/bench_desasm.cpp LIBS engine_decoders frontend_cpuwin)
stepwell_bench(bench_kaldesasm SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoders/bench_kaldesasm.cpp LIBS engine_decoders)
