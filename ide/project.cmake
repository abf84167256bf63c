# The project file, the texts a build generates and the object search: plain code.
add_library(ide_project_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/project/ProjectIni.h ${CMAKE_CURRENT_LIST_DIR}/project/ProjectIni.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project/ProjectSettings.h ${CMAKE_CURRENT_LIST_DIR}/project/ProjectSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project/BuildFiles.h ${CMAKE_CURRENT_LIST_DIR}/project/BuildFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project/ObjectSearch.h ${CMAKE_CURRENT_LIST_DIR}/project/ObjectSearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project/CurrentDirKeeper.h)
target_include_directories(ide_project_model PUBLIC ${CMAKE_CURRENT_LIST_DIR}/project)
target_link_libraries(ide_project_model PUBLIC engine_core engine_utils Qt6::Core)
target_compile_options(ide_project_model PRIVATE ${STEPWELL_WARNINGS})

# The build: tool runs with their argument vectors and the pipeline.
add_library(ide_build STATIC
  ${CMAKE_CURRENT_LIST_DIR}/build/ToolRuns.h ${CMAKE_CURRENT_LIST_DIR}/build/ToolRuns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/build/BuildPipeline.h ${CMAKE_CURRENT_LIST_DIR}/build/BuildPipeline.cpp)
target_include_directories(ide_build PUBLIC ${CMAKE_CURRENT_LIST_DIR}/build)
target_link_libraries(ide_build PUBLIC ide_project_model ide_toolchain)
target_compile_options(ide_build PRIVATE ${STEPWELL_WARNINGS})

# The sample projects go to the program directory.
add_custom_target(stepwell_samples ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/samples ${STEPWELL_BIN_DIR}/samples
  COMMENT "Sample projects")

# The project manager window.
add_library(ide_project STATIC
  ${CMAKE_CURRENT_LIST_DIR}/project/UFProject.h ${CMAKE_CURRENT_LIST_DIR}/project/UFProject.cpp)
target_include_directories(ide_project PUBLIC ${CMAKE_CURRENT_LIST_DIR}/project)
target_link_libraries(ide_project PUBLIC ide_build ide_editor engine_debugger engine_symbols Qt6::Widgets)
target_compile_options(ide_project PRIVATE ${STEPWELL_WARNINGS})
