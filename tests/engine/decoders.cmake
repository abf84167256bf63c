stepwell_test(test_engine_desasm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_desasm.cpp
  LIBS engine_decoders)
