# A generated input form built with our toolchain and run on the first emulator.
if(TARGET firmware AND TARGET lumo)
  stepwell_test(test_form_runs_lumo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_form_runs_lumo.cpp
    LIBS designer_model romservices lumo Qt6::Gui)
  target_include_directories(test_form_runs_lumo PRIVATE ${CMAKE_SOURCE_DIR}/tests/outside/rom)
  add_dependencies(test_form_runs_lumo firmware rozutool)
endif()
