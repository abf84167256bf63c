# The register and memory widgets and their plain rules.
stepwell_test(test_hexa_widgets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hexa_widgets.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_panel.cpp
          ${CMAKE_CURRENT_LIST_DIR}/QtTestApp.h
  LIBS widgets Qt6::Test)
target_include_directories(test_hexa_widgets PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The CPU and memory windows: plain rules, then the windows on the real first
# emulator running our firmware.
stepwell_test(test_cpuwin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cpuwin.cpp
  LIBS frontend_cpuwin frontend_memory)
if(TARGET lumo AND TARGET firmware)
  stepwell_test(test_cpuwin_lumo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cpuwin_lumo.cpp ${CMAKE_CURRENT_LIST_DIR}/QtTestApp.h
    LIBS frontend_cpuwin frontend_memory lumo Qt6::Test)
  target_include_directories(test_cpuwin_lumo PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  add_dependencies(test_cpuwin_lumo firmware)
endif()

stepwell_qt_threads_seen(test_cpuwin_lumo)
