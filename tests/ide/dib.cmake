stepwell_test(test_ide_dib SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dib.cpp LIBS ide_dib)
