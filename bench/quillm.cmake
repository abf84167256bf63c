stepwell_bench(bench_quillm SOURCES ${CMAKE_CURRENT_LIST_DIR}/quillm/bench_quillm.cpp LIBS quillm lumo outside_headers)
