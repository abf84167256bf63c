# The project file, the generated build files and the build pipeline.
stepwell_test(test_ide_project_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/test_project_file.cpp
          ${CMAKE_CURRENT_LIST_DIR}/project/test_build_files.cpp
  LIBS ide_project_model)
stepwell_test(test_ide_build_pipeline
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/test_build_pipeline.cpp
  LIBS ide_build)
if(TARGET rozuvuzedi)
  stepwell_test(test_ide_build_toolchain
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/test_build_toolchain.cpp
    LIBS ide_build)
  add_dependencies(test_ide_build_toolchain rozuvuzedi stepwell_samples)
endif()
