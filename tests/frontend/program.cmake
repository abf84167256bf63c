# The whole program at its end: the exit's questions and failed saves, a
# termination signal, an emulator library that cannot be loaded.
stepwell_test(test_frontend_program
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_program_exit.cpp
          ${CMAKE_CURRENT_LIST_DIR}/QtTestApp.h
  LIBS app_program Qt6::Test)
target_include_directories(test_frontend_program PRIVATE ${CMAKE_CURRENT_LIST_DIR})
