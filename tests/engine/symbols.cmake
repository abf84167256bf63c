# Symbol tables, address expressions and the source map.
stepwell_test(test_symbols
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_symbols.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_symbols_eval.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_symbols_robust.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_sourcemap.cpp
  LIBS engine_symbols Qt6::Test)
target_compile_definitions(test_symbols PRIVATE
  SYMBOLS_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/symbols")

# libFuzzer target over the listing reader and the module records.
if(STEPWELL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_symbols_listing ${CMAKE_CURRENT_LIST_DIR}/test_symbols_fuzz.cpp)
  target_compile_options(fuzz_symbols_listing PRIVATE -fsanitize=fuzzer,address,undefined -g)
  target_link_options(fuzz_symbols_listing PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_symbols_listing PRIVATE engine_symbols)
endif()
