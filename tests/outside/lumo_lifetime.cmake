stepwell_test(test_lumo_lifetime
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumo/test_lifetime.cpp
  LIBS lumo outside_headers)
