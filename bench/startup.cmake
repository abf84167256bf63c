# Start-up to the first mapped window against bare Qt main windows, under X
# without a window manager, e.g.
#   Xvfb :55 -screen 0 1600x1000x24 &
#   DISPLAY=:55 build/bin/startup_timer --settle 2000 25 build/bin/bench_startup_anchor \
#       build/bin/bench_startup_anchor_text -- build/bin/stepwell
# The bare anchor draws no text; the text anchor (a menu bar and a line of
# text) is the same kind of window as the program's first one. Where the time
# goes, step by step (the library is preloaded into every start):
#   DISPLAY=:55 build/bin/startup_timer --phases build/bin/libstartup_phases.so 25 ...
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(XCB QUIET IMPORTED_TARGET xcb)
endif()
if(STEPWELL_BENCH AND TARGET PkgConfig::XCB)
  add_executable(bench_startup_anchor ${CMAKE_CURRENT_LIST_DIR}/startup/bare_mainwindow.cpp)
  target_link_libraries(bench_startup_anchor PRIVATE Qt6::Widgets)
  add_executable(bench_startup_anchor_text ${CMAKE_CURRENT_LIST_DIR}/startup/text_mainwindow.cpp)
  target_link_libraries(bench_startup_anchor_text PRIVATE Qt6::Widgets)
  add_executable(startup_timer ${CMAKE_CURRENT_LIST_DIR}/startup/startup_timer.cpp)
  target_link_libraries(startup_timer PRIVATE PkgConfig::XCB)
  add_library(startup_phases SHARED ${CMAKE_CURRENT_LIST_DIR}/startup/startup_phases.c)
  target_link_libraries(startup_phases PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(startup_phases PROPERTIES C_VISIBILITY_PRESET default)
endif()
