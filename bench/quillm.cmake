stepwell_bench(bench_quillm SOURCES ${CMAKE_CURRENT_LIST_DIR}/quillm/bench_quillm.cpp LIBS quillm lumo outside_headers)
if(TARGET bench_quillm)
  target_include_directories(bench_quillm PRIVATE ${CMAKE_SOURCE_DIR}/tests/outside/rom)
endif()
# It runs our firmware's image.
if(TARGET bench_quillm AND TARGET firmware)
  add_dependencies(bench_quillm firmware)
endif()
