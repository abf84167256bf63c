# The status window and the full-page text editor: services that other windows use.
add_library(ide_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Progress.h ${CMAKE_CURRENT_LIST_DIR}/Progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InformEditFullPageEdit.h ${CMAKE_CURRENT_LIST_DIR}/InformEditFullPageEdit.cpp)
target_include_directories(ide_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ide_shell PUBLIC frontend_shell Qt6::Widgets)
target_compile_options(ide_shell PRIVATE ${STEPWELL_WARNINGS})
