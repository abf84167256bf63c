# The KAL step hook on both emulators: the firmware's KAL loop with KAL
# notifications on and off.
if(TARGET lumo AND TARGET quillm AND TARGET QMHelper AND TARGET firmware)
  stepwell_bench(bench_kalhook SOURCES ${CMAKE_CURRENT_LIST_DIR}/kalhook/bench_kalhook.cpp
                 LIBS engine_debugger quill_core lumo corvid outside_headers)
  if(TARGET bench_kalhook)
    target_include_directories(bench_kalhook PRIVATE ${CMAKE_SOURCE_DIR}/tests/outside/rom)
    add_dependencies(bench_kalhook firmware)
  endif()
endif()
