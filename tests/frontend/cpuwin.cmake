# The register and memory widgets and their plain rules.
stepwell_test(test_hexa_widgets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hexa_widgets.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_panel.cpp
          ${CMAKE_CURRENT_LIST_DIR}/QtTestApp.h
  LIBS frontend_widgets Qt6::Test)
target_include_directories(test_hexa_widgets PRIVATE ${CMAKE_CURRENT_LIST_DIR})
