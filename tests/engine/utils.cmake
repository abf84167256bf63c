stepwell_test(test_engine_utils
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_utils.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_utils_files.cpp
  LIBS engine_utils)
