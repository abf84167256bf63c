# librozuvuzedi.so: the assembler and the linker live in toolchain_asm (so that
# tests link them directly); the KAL compiler and the library builder come
# from toolchain_kal when that part is in the tree.
add_library(toolchain_asm STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ToolContext.h ${CMAKE_CURRENT_LIST_DIR}/TextLines.h
  ${CMAKE_CURRENT_LIST_DIR}/asm/ObjectModule.h ${CMAKE_CURRENT_LIST_DIR}/asm/ObjectModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asm/Files.h ${CMAKE_CURRENT_LIST_DIR}/asm/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asm/InstructionSet.h ${CMAKE_CURRENT_LIST_DIR}/asm/InstructionSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asm/Expression.h ${CMAKE_CURRENT_LIST_DIR}/asm/Expression.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asm/SourceFiles.h ${CMAKE_CURRENT_LIST_DIR}/asm/SourceFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asm/Listing.h ${CMAKE_CURRENT_LIST_DIR}/asm/Listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asm/Assembler.h ${CMAKE_CURRENT_LIST_DIR}/asm/Assembler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asm/Casm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link/Linker.h ${CMAKE_CURRENT_LIST_DIR}/link/Linker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link/Cload.cpp)
target_include_directories(toolchain_asm PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(toolchain_asm PRIVATE ${STEPWELL_WARNINGS})
set_target_properties(toolchain_asm PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)

add_library(rozuvuzedi SHARED ${CMAKE_CURRENT_LIST_DIR}/rozuvuzedi.cpp)
target_link_libraries(rozuvuzedi PRIVATE toolchain_asm outside_headers)
target_compile_options(rozuvuzedi PRIVATE ${STEPWELL_WARNINGS})
set_target_properties(rozuvuzedi PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON AUTOMOC OFF)
# Only the five C entry points leave the library: the static parts stay inside.
target_link_options(rozuvuzedi PRIVATE -Wl,--exclude-libs,ALL)
if(TARGET toolchain_kal)
  target_link_libraries(rozuvuzedi PRIVATE toolchain_kal)
  target_compile_definitions(rozuvuzedi PRIVATE ROZU_HAVE_KAL)
endif()

# rozutool TOOL args...: loads librozuvuzedi.so from its own directory and runs one tool.
add_executable(rozutool ${CMAKE_CURRENT_LIST_DIR}/driver/rozutool.cpp)
target_link_libraries(rozutool PRIVATE outside_headers ${CMAKE_DL_LIBS})
target_compile_options(rozutool PRIVATE ${STEPWELL_WARNINGS})
set_target_properties(rozutool PROPERTIES AUTOMOC OFF)
add_dependencies(rozutool rozuvuzedi)
