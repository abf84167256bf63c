stepwell_bench(bench_object_search SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/bench_object_search.cpp
  LIBS ide_project_model)
