# The second emulator's script: model, ROM, ports, face and key map (plain code).
add_library(quill_script STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ScriptLoader.h ${CMAKE_CURRENT_LIST_DIR}/ScriptLoader.cpp)
target_include_directories(quill_script PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quill_script PUBLIC engine_core Qt6::Core)
target_compile_options(quill_script PRIVATE ${STEPWELL_WARNINGS})

# The script and the face the program directory carries.
configure_file(${CMAKE_CURRENT_LIST_DIR}/window/Script.QuillM ${STEPWELL_BIN_DIR}/Script.QuillM COPYONLY)
