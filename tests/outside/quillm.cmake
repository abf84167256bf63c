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
