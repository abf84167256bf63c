# The 8-bit palette bitmap.
add_library(ide_dib STATIC ${CMAKE_CURRENT_LIST_DIR}/dib/DIB.h ${CMAKE_CURRENT_LIST_DIR}/dib/DIB.cpp)
target_include_directories(ide_dib PUBLIC ${CMAKE_CURRENT_LIST_DIR}/dib)
target_link_libraries(ide_dib PUBLIC engine_core Qt6::Gui)
target_compile_options(ide_dib PRIVATE ${STEPWELL_WARNINGS})
