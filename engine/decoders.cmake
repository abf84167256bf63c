# Decoders of calculator memory: the Corvid disassembler, the KAL object
# decompiler and the runstream scanner.
add_library(engine_decoders STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Desasm.h ${CMAKE_CURRENT_LIST_DIR}/Desasm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KalSymbolLookup.h ${CMAKE_CURRENT_LIST_DIR}/KalSymbolLookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KalDesasm.h ${CMAKE_CURRENT_LIST_DIR}/KalDesasm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KalRunStream.cpp)
target_include_directories(engine_decoders PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(engine_decoders PUBLIC engine_utils engine_symbols Qt6::Core)
target_compile_options(engine_decoders PRIVATE ${STEPWELL_WARNINGS})
list(APPEND ENGINE_PARTS engine_decoders)
