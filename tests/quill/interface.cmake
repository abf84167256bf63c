# The program on a libquillm that has only the functions of the emulator's
# interface (none of our library's extensions): a build of its own, in a
# directory of its own with the helper library beside it.
if(TARGET QMHelper AND TARGET quillm AND TARGET firmware)
  set(interface_only_dir ${CMAKE_CURRENT_BINARY_DIR}/interface_only)
  set(interface_only_map ${CMAKE_CURRENT_LIST_DIR}/quillm_interface.map)
  add_library(quillm_interface_only SHARED ${CMAKE_SOURCE_DIR}/outside/quillm/QuillmApi.cpp)
  target_link_libraries(quillm_interface_only PRIVATE quillm_core PUBLIC outside_headers)
  target_compile_options(quillm_interface_only PRIVATE ${STEPWELL_WARNINGS})
  set_target_properties(quillm_interface_only PROPERTIES OUTPUT_NAME quillm
    LIBRARY_OUTPUT_DIRECTORY ${interface_only_dir} AUTOMOC OFF
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON LINK_DEPENDS ${interface_only_map})
  target_link_options(quillm_interface_only PRIVATE -Wl,--version-script=${interface_only_map} -Wl,--exclude-libs,ALL)
  add_custom_command(OUTPUT ${interface_only_dir}/libQMHelper.so
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:QMHelper> ${interface_only_dir}/libQMHelper.so
    DEPENDS QMHelper)
  add_custom_target(quillm_interface_only_helper DEPENDS ${interface_only_dir}/libQMHelper.so)

  stepwell_test(test_quill_interface
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_interface.cpp ${CMAKE_CURRENT_LIST_DIR}/../frontend/QtTestApp.h
    LIBS quill_window Qt6::Test)
  target_include_directories(test_quill_interface PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/frontend
                             ${CMAKE_SOURCE_DIR}/tests/outside/rom)
  target_compile_definitions(test_quill_interface PRIVATE QUILLM_INTERFACE_ONLY_DIR="${interface_only_dir}")
  add_dependencies(test_quill_interface quillm_interface_only quillm_interface_only_helper firmware quill_face rozutool)
endif()
