# The assembler, the linker and the C entry points of librozuvuzedi.so.
set(_asm_tests ${CMAKE_CURRENT_LIST_DIR}/toolchain)
stepwell_test(toolchain_asm_tests
  SOURCES ${_asm_tests}/asm_source_test.cpp ${_asm_tests}/link_test.cpp
          ${_asm_tests}/asm_entrypoints_test.cpp ${_asm_tests}/safe_write_test.cpp
  LIBS toolchain_asm outside_headers ${CMAKE_DL_LIBS})
add_dependencies(toolchain_asm_tests rozuvuzedi rozutool)
target_include_directories(toolchain_asm_tests PRIVATE ${_asm_tests})

# Round trip through the system's own disassembler, and listings through its
# own loader and source map.
if(TARGET engine_decoders)
  stepwell_test(toolchain_asm_roundtrip_tests
    SOURCES ${_asm_tests}/asm_roundtrip_test.cpp
    LIBS toolchain_asm engine_decoders)
  target_include_directories(toolchain_asm_roundtrip_tests PRIVATE ${_asm_tests})
endif()
if(TARGET engine_symbols)
  stepwell_test(toolchain_link_listing_tests
    SOURCES ${_asm_tests}/link_listing_test.cpp
    LIBS toolchain_asm engine_symbols)
  target_include_directories(toolchain_link_listing_tests PRIVATE ${_asm_tests})
endif()

# Every tool's message when it cannot write a file.
if(TARGET toolchain_kal)
  stepwell_test(toolchain_write_failure_tests
    SOURCES ${_asm_tests}/write_failure_test.cpp
    LIBS toolchain_kal toolchain_asm outside_headers)
  target_include_directories(toolchain_write_failure_tests PRIVATE ${_asm_tests})
endif()
