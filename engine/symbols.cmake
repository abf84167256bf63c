# Symbol tables, the link-listing loader, address expressions and the source map.
add_library(engine_symbols STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Utils2.h
  ${CMAKE_CURRENT_LIST_DIR}/AddressReader.h ${CMAKE_CURRENT_LIST_DIR}/AddressReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lrworking.h ${CMAKE_CURRENT_LIST_DIR}/lrworking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddressExpression.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkListing.h ${CMAKE_CURRENT_LIST_DIR}/LinkListing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SourceMap.h ${CMAKE_CURRENT_LIST_DIR}/SourceMap.cpp)
target_include_directories(engine_symbols PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(engine_symbols PUBLIC engine_utils engine_core Qt6::Core)
target_compile_options(engine_symbols PRIVATE ${STEPWELL_WARNINGS})
list(APPEND ENGINE_PARTS engine_symbols)

# Fuzzing builds instrument the readers so that the fuzzer sees their branches.
if(STEPWELL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(engine_symbols PRIVATE -fsanitize=fuzzer-no-link,address,undefined -g)
  target_link_options(engine_symbols INTERFACE -fsanitize=address,undefined)
endif()
