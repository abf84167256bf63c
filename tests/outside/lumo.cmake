stepwell_test(test_lumo_contract
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumo/test_contract.cpp
  LIBS lumo outside_headers)
stepwell_test(test_lumo_parts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumo/test_parts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../../outside/lumo/LumoIni.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../../outside/lumo/ObjectFile.cpp
  LIBS outside_headers)
target_include_directories(test_lumo_parts PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../outside/lumo)
stepwell_test(test_lumo_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumo/test_window.cpp
  LIBS lumo outside_headers Qt6::Widgets Qt6::Test)
