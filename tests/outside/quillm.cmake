stepwell_test(test_quillm_exports
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quillm/test_exports.cpp
  LIBS outside_headers)
add_dependencies(test_quillm_exports quillm)
stepwell_test(test_quillm_contract
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quillm/test_contract.cpp
  LIBS quillm outside_headers)
stepwell_test(test_quillm_parts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quillm/test_parts.cpp
  LIBS quillm_core)
# Our firmware recalls a backup that the helper library wrote into port 1.
if(TARGET QMHelper)
  stepwell_test(test_quillm_port1
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/quillm/test_port1.cpp
    LIBS QMHelper quillm romservices outside_headers)
  target_include_directories(test_quillm_port1 PRIVATE ${CMAKE_SOURCE_DIR}/tests/outside/rom)
endif()
# The tests above run our firmware's image.
if(TARGET firmware)
  add_dependencies(test_quillm_contract firmware)
  if(TARGET test_quillm_port1)
    add_dependencies(test_quillm_port1 firmware)
  endif()
endif()
