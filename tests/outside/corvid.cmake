stepwell_test(test_corvid
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/corvid/test_semantics.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corvid/test_lengths.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corvid/test_machine.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corvid/test_run_hooks.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corvid/test_loop_thread.cpp
  LIBS corvid)

# The engine's and the helper library's disassemblers and the assembler held
# to the core's instruction lengths.
if(TARGET engine_decoders AND TARGET qmhelper_core AND TARGET toolchain_asm)
  stepwell_test(test_corvid_lengths_agree
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/corvid/test_lengths_agree.cpp
    LIBS corvid engine_decoders qmhelper_core toolchain_asm)
  target_include_directories(test_corvid_lengths_agree PRIVATE ${CMAKE_CURRENT_LIST_DIR}/toolchain)
  set_target_properties(test_corvid_lengths_agree PROPERTIES AUTOMOC OFF)
endif()
