# The KAL window: its plain rules on fake memory and the window without an
# emulator, then the window on the real first emulator running our firmware
# and programs built by our toolchain.
stepwell_test(test_kalwin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kal_logic.cpp ${CMAKE_CURRENT_LIST_DIR}/test_kal_window.cpp
          ${CMAKE_CURRENT_LIST_DIR}/QtTestApp.h
  LIBS frontend_kalwin Qt6::Test)
target_include_directories(test_kalwin PRIVATE ${CMAKE_CURRENT_LIST_DIR})

if(TARGET lumo AND TARGET firmware)
  stepwell_test(test_kal_window_lumo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kal_window_lumo.cpp ${CMAKE_CURRENT_LIST_DIR}/QtTestApp.h
    LIBS frontend_kalwin lumo Qt6::Test)
  target_include_directories(test_kal_window_lumo PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  add_dependencies(test_kal_window_lumo firmware rozutool)
endif()

stepwell_qt_threads_seen(test_kalwin test_kal_window_lumo)
