# The register and memory widgets shared by the CPU, KAL and project windows:
# THexaEdit, TEditLabel, THexaView and the movable panel TSizeAndScroolPanel.
add_library(frontend_widgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HexaEdit.h ${CMAKE_CURRENT_LIST_DIR}/HexaEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditLabel.h ${CMAKE_CURRENT_LIST_DIR}/EditLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HexaView.h ${CMAKE_CURRENT_LIST_DIR}/HexaView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MouseScroolControl.h ${CMAKE_CURRENT_LIST_DIR}/MouseScroolControl.cpp)
target_include_directories(frontend_widgets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(frontend_widgets PUBLIC engine_utils Qt6::Widgets)
target_compile_options(frontend_widgets PRIVATE ${STEPWELL_WARNINGS})

# The CPU window with its register-difference view, and the memory window.
add_library(frontend_cpuwin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CpuCompare.h ${CMAKE_CURRENT_LIST_DIR}/CpuCompare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emuDebugForm.h ${CMAKE_CURRENT_LIST_DIR}/emuDebugForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FRamView.h ${CMAKE_CURRENT_LIST_DIR}/FRamView.cpp)
target_link_libraries(frontend_cpuwin PUBLIC frontend_widgets frontend_shell engine_debugger engine_decoders engine_symbols)
target_compile_options(frontend_cpuwin PRIVATE ${STEPWELL_WARNINGS})
