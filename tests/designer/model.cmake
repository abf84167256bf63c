stepwell_test(test_designer_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_grob.cpp ${CMAKE_CURRENT_LIST_DIR}/test_objects.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_inform_source.cpp ${CMAKE_CURRENT_LIST_DIR}/test_inform_document.cpp
  LIBS designer_model)
