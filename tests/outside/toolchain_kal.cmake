# Tests of the KAL compiler and the library builder.
if(TARGET toolchain_kal)
  stepwell_test(test_toolchain_kal
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolchain/kal_compiler_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/toolchain/libforge_test.cpp
    LIBS toolchain_kal)
endif()
