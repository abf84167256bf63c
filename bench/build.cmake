# A build of a generated 200-source project through the toolchain library.
if(TARGET rozuvuzedi)
  stepwell_bench(bench_build
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/build/bench_build.cpp
    LIBS ide_build)
  if(TARGET bench_build)
    add_dependencies(bench_build rozuvuzedi)
  endif()
endif()
