# The project file, the generated build files (ide_build) and the build pipeline.
stepwell_test(test_ide_project_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/test_project_file.cpp
          ${CMAKE_CURRENT_LIST_DIR}/project/test_build_files.cpp
  LIBS ide_project_model ide_build)
stepwell_test(test_ide_build_pipeline
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/test_build_pipeline.cpp
  LIBS ide_build)
if(TARGET rozuvuzedi)
  stepwell_test(test_ide_build_toolchain
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/test_build_toolchain.cpp
    LIBS ide_build)
  add_dependencies(test_ide_build_toolchain rozuvuzedi stepwell_samples)
endif()
# The project window on the first emulator running our firmware.
if(TARGET rozuvuzedi AND TARGET lumo AND TARGET firmware)
  stepwell_test(test_ide_project_lumo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/test_project_lumo.cpp ${CMAKE_SOURCE_DIR}/tests/frontend/QtTestApp.h
    LIBS ide_project frontend_main lumo Qt6::Test)
  target_include_directories(test_ide_project_lumo PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
  add_dependencies(test_ide_project_lumo rozuvuzedi firmware stepwell_samples)
endif()
stepwell_test(test_ide_project_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/test_project_window.cpp ${CMAKE_SOURCE_DIR}/tests/frontend/QtTestApp.h
  LIBS ide_project frontend_main Qt6::Test)
target_include_directories(test_ide_project_window PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
if(TARGET rozuvuzedi)
  stepwell_test(test_ide_project_editor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/test_project_editor.cpp ${CMAKE_SOURCE_DIR}/tests/frontend/QtTestApp.h
    LIBS ide_project frontend_main Qt6::Test)
  target_include_directories(test_ide_project_editor PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend)
  stepwell_test_on_x(test_ide_project_editor --gtest_filter=ProjectAndEditor.AFileIsListedOnceAndARepeatedRowStopsTheBuild:ProjectAndEditor.TheMainWindowNamesTheProjectAndWhereItsProgramLies:ProjectAndEditor.ANewSourceTakesTheKeysWhereverNewWasChosen)
  add_dependencies(test_ide_project_editor rozuvuzedi stepwell_samples)
endif()
# The binding on a stand-in library that reports its loads and arguments.
add_library(fake_toolchain SHARED ${CMAKE_CURRENT_LIST_DIR}/project/fake_toolchain.cpp)
set_target_properties(fake_toolchain PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fake-toolchain)
# Unloadable: no unique symbols that would pin it in memory.
# (GCC's flag; clang makes no unique symbols.)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(fake_toolchain PRIVATE -fno-gnu-unique)
endif()
stepwell_test(test_ide_tool_binding
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/project/test_tool_binding.cpp
  LIBS ide_build)
add_dependencies(test_ide_tool_binding fake_toolchain)
target_compile_definitions(test_ide_tool_binding PRIVATE FAKE_TOOLCHAIN="$<TARGET_FILE:fake_toolchain>")
