if(TARGET lumo AND TARGET firmware)
  stepwell_test(test_form_program_lumo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_form_program_lumo.cpp
    LIBS designer_window ide_project ide_editor frontend_main engine_decoders lumo)
  target_include_directories(test_form_program_lumo PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
  add_dependencies(test_form_program_lumo firmware stepwell_samples)
endif()
