# The KAL compiler (vudodor) and the library builder (libforge) of the
# toolchain library; linked into librozuvuzedi.so.
set(_kal ${CMAKE_CURRENT_LIST_DIR}/kal)
set(_forge ${CMAKE_CURRENT_LIST_DIR}/libforge)
add_library(toolchain_kal STATIC
  ${_kal}/KalSource.cpp ${_kal}/KalLiterals.cpp ${_kal}/IncludePath.cpp ${_kal}/AsmEmitter.cpp
  ${_kal}/AssemblyBlocks.cpp ${_kal}/KalCompiler.cpp ${_kal}/FileText.cpp ${_kal}/RunVudodor.cpp
  ${_forge}/LibScript.cpp ${_forge}/LibraryLayout.cpp ${_forge}/RunLibforge.cpp)
target_include_directories(toolchain_kal PUBLIC ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(toolchain_kal PROPERTIES POSITION_INDEPENDENT_CODE ON)
# -Wno-restrict: g++ 12 warns falsely on "literal" + std::string temporaries.
target_compile_options(toolchain_kal PRIVATE ${STEPWELL_WARNINGS} -Wno-restrict)
# The compiler asks the assembler's own expression reader how it will read the
# names it writes.
target_link_libraries(toolchain_kal PUBLIC toolchain_asm)
