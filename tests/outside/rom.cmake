# The firmware: its files in the program directory, and programs run on it.
if(TARGET firmware)
  stepwell_test(test_firmware_image
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom/test_firmware_image.cpp
    LIBS engine_decoders engine_symbols engine_core Qt6::Core)
  add_dependencies(test_firmware_image firmware)
  target_compile_definitions(test_firmware_image PRIVATE
    FIRMWARE_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/../../outside/rom/src")
endif()

# End to end on the first emulator.
if(TARGET firmware AND TARGET lumo)
  stepwell_test(test_firmware_lumo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom/test_firmware_lumo.cpp
    LIBS lumo engine_decoders engine_symbols engine_core Qt6::Core)
  add_dependencies(test_firmware_lumo firmware rozutool)
endif()

# The native services on the Corvid core.
if(TARGET firmware)
  stepwell_test(test_firmware_services
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom/test_firmware_services.cpp
    LIBS romservices corvid outside_headers Qt6::Core)
  add_dependencies(test_firmware_services firmware)
endif()

# The road of a project build, at the outside level: the tools as the build
# pipeline runs them, the objects loaded and run on the first emulator.
if(TARGET firmware AND TARGET lumo)
  stepwell_test(test_firmware_road
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom/test_firmware_road.cpp
    LIBS lumo engine_decoders engine_symbols engine_core Qt6::Core)
  add_dependencies(test_firmware_road firmware rozutool)
endif()

# The library service's pure parts.
if(TARGET romservices)
  stepwell_test(test_library_services
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom/test_library_services.cpp
    LIBS romservices corvid)
endif()

# The entry-point tools over the firmware's symbol table.
if(TARGET firmware AND TARGET ide_tools)
  stepwell_test(test_firmware_entry_tools
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom/test_firmware_entry_tools.cpp
    LIBS ide_tools engine_symbols engine_core Qt6::Core)
  add_dependencies(test_firmware_entry_tools firmware)
endif()

# The input-form runtime's service, its pure parts.
if(TARGET firmware)
  stepwell_test(test_form_services
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom/test_form_services.cpp
    LIBS romservices corvid Qt6::Core)
  add_dependencies(test_form_services firmware)
endif()

# The entry-point list against the table of published entries.
if(TARGET firmware)
  stepwell_test(test_firmware_published
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom/test_firmware_published.cpp)
  add_dependencies(test_firmware_published firmware)
endif()
