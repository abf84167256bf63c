# The second-emulator link: the machine over libquillm and libQMHelper, the
# back-end, the session, key typing (plain code) ...
add_library(quill_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/QuillMachine.h ${CMAKE_CURRENT_LIST_DIR}/QuillMachine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuillLibraries.h ${CMAKE_CURRENT_LIST_DIR}/QuillLibraries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuillMDeb.h ${CMAKE_CURRENT_LIST_DIR}/QuillMDeb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuillSession.h ${CMAKE_CURRENT_LIST_DIR}/QuillSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyTyping.h ${CMAKE_CURRENT_LIST_DIR}/KeyTyping.cpp)
target_include_directories(quill_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quill_core PUBLIC quill_script engine_debugger engine_utils Qt6::Core)
target_compile_options(quill_core PRIVATE ${STEPWELL_WARNINGS})
set_target_properties(quill_core PROPERTIES AUTOMOC OFF)
# Both libraries are loaded from the program directory when the emulator first
# starts (QuillLibraries.h): built with it, not linked.
if(TARGET QMHelper AND TARGET quillm)
  add_dependencies(quill_core QMHelper quillm)
  target_include_directories(quill_core PUBLIC $<TARGET_PROPERTY:QMHelper,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(quill_core PUBLIC STEPWELL_HAVE_QUILLM)
endif()

# ... and its widgets: the emulator window, the speed dialog, the blend fill.
add_library(quill_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window/FQuillWindow.h ${CMAKE_CURRENT_LIST_DIR}/window/FQuillWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FSpeed.h ${CMAKE_CURRENT_LIST_DIR}/FSpeed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlendFill.h ${CMAKE_CURRENT_LIST_DIR}/BlendFill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuillBackend.h ${CMAKE_CURRENT_LIST_DIR}/QuillBackend.cpp)
target_include_directories(quill_window PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/window)
target_link_libraries(quill_window PUBLIC quill_core widgets Qt6::Widgets)
target_compile_options(quill_window PRIVATE ${STEPWELL_WARNINGS})

# The calculator's face, drawn by our own tool at build time to the script's geometry.
add_executable(quill_makeface ${CMAKE_CURRENT_LIST_DIR}/tools/makeface.cpp)
target_link_libraries(quill_makeface PRIVATE quill_script Qt6::Gui)
target_compile_options(quill_makeface PRIVATE ${STEPWELL_WARNINGS})
set_target_properties(quill_makeface PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_command(OUTPUT ${STEPWELL_BIN_DIR}/nebra800.bmp
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:quill_makeface> ${STEPWELL_BIN_DIR}/nebra800.bmp
  DEPENDS quill_makeface
  COMMENT "Drawing the second emulator's face")
add_custom_target(quill_face ALL DEPENDS ${STEPWELL_BIN_DIR}/nebra800.bmp)

