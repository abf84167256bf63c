# The helper library's units against a scripted emulator.
if(TARGET qmhelper_core)
  stepwell_test(test_qmhelper_units
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FakeQuill.h ${CMAKE_CURRENT_LIST_DIR}/FakeQuill.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_memory.cpp ${CMAKE_CURRENT_LIST_DIR}/test_disassembler.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_serial.cpp ${CMAKE_CURRENT_LIST_DIR}/test_display.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_objects.cpp
    LIBS qmhelper_core)
  set_target_properties(test_qmhelper_units PROPERTIES AUTOMOC OFF)
  # The far end of the serial line in the transfer tests.
  add_executable(qmhelper_serial_peer ${CMAKE_CURRENT_LIST_DIR}/serial_peer.cpp)
  set_target_properties(qmhelper_serial_peer PROPERTIES AUTOMOC OFF)
  add_dependencies(test_qmhelper_units qmhelper_serial_peer)
  if(TARGET firmware)
    add_dependencies(test_qmhelper_units firmware)
  endif()
endif()

# The built library, loaded as a host loads it.
if(TARGET QMHelper)
  stepwell_test(test_qmhelper_library
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_library.cpp
    LIBS ${CMAKE_DL_LIBS})
  target_include_directories(test_qmhelper_library PRIVATE ${CMAKE_SOURCE_DIR}/qmhelper)
  set_target_properties(test_qmhelper_library PROPERTIES AUTOMOC OFF)
  add_dependencies(test_qmhelper_library QMHelper)
endif()

# On the real second emulator with our firmware.
if(TARGET QMHelper AND TARGET quillm AND TARGET firmware)
  stepwell_test(test_qmhelper_firmware
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_firmware.cpp
    LIBS QMHelper quillm)
  set_target_properties(test_qmhelper_firmware PROPERTIES AUTOMOC OFF)
  add_dependencies(test_qmhelper_firmware firmware)
  # A process that ends while everything runs, started by the firmware tests.
  add_executable(qmhelper_exit_probe ${CMAKE_CURRENT_LIST_DIR}/exit_probe.cpp)
  target_link_libraries(qmhelper_exit_probe PRIVATE QMHelper quillm)
  set_target_properties(qmhelper_exit_probe PROPERTIES AUTOMOC OFF)
  add_dependencies(test_qmhelper_firmware qmhelper_exit_probe)
endif()
