# Start-up to the first mapped window against a bare Qt main window, under X
# (see bench/startup/startup_timer.cpp; scripts/bench-startup runs it under Xvfb).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(XCB QUIET IMPORTED_TARGET xcb)
endif()
if(STEPWELL_BENCH AND TARGET PkgConfig::XCB)
  add_executable(bench_startup_anchor ${CMAKE_CURRENT_LIST_DIR}/startup/bare_mainwindow.cpp)
  target_link_libraries(bench_startup_anchor PRIVATE Qt6::Widgets)
  add_executable(startup_timer ${CMAKE_CURRENT_LIST_DIR}/startup/startup_timer.cpp)
  target_link_libraries(startup_timer PRIVATE PkgConfig::XCB)
endif()
