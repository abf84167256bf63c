stepwell_test(test_engine_desasm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_desasm.cpp
  LIBS engine_decoders)
stepwell_test(test_engine_kaldesasm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kaldesasm.cpp
  LIBS engine_decoders)
stepwell_test(test_engine_runstream
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_runstream.cpp
  LIBS engine_decoders)
