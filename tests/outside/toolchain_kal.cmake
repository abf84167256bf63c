# Tests of the KAL compiler and the library builder; the round trip through
# the assembler, linker and decompiler, and the builds through the shared
# library, when those parts are in the tree.
if(TARGET toolchain_kal)
  stepwell_test(test_toolchain_kal
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolchain/kal_compiler_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/toolchain/libforge_test.cpp
    LIBS toolchain_kal toolchain_asm)
  # g++ 12 warns falsely on "literal" + std::string temporaries.
  target_compile_options(test_toolchain_kal PRIVATE -Wno-restrict)
  if(TARGET toolchain_asm AND TARGET engine_decoders)
    stepwell_test(test_toolchain_kal_roundtrip
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolchain/kal_roundtrip_test.cpp
      LIBS toolchain_kal toolchain_asm engine_decoders)
    target_compile_options(test_toolchain_kal_roundtrip PRIVATE -Wno-restrict)
  endif()
  if(TARGET rozuvuzedi)
    stepwell_test(test_toolchain_kal_build
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolchain/kal_build_test.cpp
      LIBS toolchain_kal outside_headers ${CMAKE_DL_LIBS})
    add_dependencies(test_toolchain_kal_build rozuvuzedi)
    target_compile_options(test_toolchain_kal_build PRIVATE -Wno-restrict)
  endif()
endif()
if(TARGET toolchain_kal AND TARGET toolchain_asm AND TARGET engine_symbols)
  stepwell_test(test_toolchain_kal_sourcemap
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolchain/kal_sourcemap_test.cpp
    LIBS toolchain_kal toolchain_asm engine_symbols)
endif()
