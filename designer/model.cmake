# The designer's model: pictures, objects and their records, and the KAL source generator.
add_library(designer_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/model/VXGrob.h ${CMAKE_CURRENT_LIST_DIR}/model/VXGrob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/VXObjects.h ${CMAKE_CURRENT_LIST_DIR}/model/VXObjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/InformSource.h ${CMAKE_CURRENT_LIST_DIR}/model/InformSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model/InformDocument.h ${CMAKE_CURRENT_LIST_DIR}/model/InformDocument.cpp)
target_include_directories(designer_model PUBLIC ${CMAKE_CURRENT_LIST_DIR}/model)
target_link_libraries(designer_model PUBLIC engine_core engine_utils Qt6::Core)
target_compile_options(designer_model PRIVATE ${STEPWELL_WARNINGS})
