stepwell_test(test_engine_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_prompt.cpp LIBS engine_core)
