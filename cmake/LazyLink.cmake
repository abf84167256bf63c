# Shared libraries that a program loads at the first call into them rather than
# at its start (the emulators: no first window needs them). The program gets,
# for each library, its own hidden copies of the library's C functions that
# load it (dlopen, beside the program by RPATH) and jump on; with --as-needed
# the library then drops out of the program's start-up list. x86-64 only;
# elsewhere the libraries stay linked as usual.

function(stepwell_lazy_link target)
  # Found beside this file from whatever directory the function is called.
  set(STEPWELL_LAZY_STUBS_SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/lazy_stubs.cmake)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  foreach(library IN LISTS ARGN)
    if(NOT TARGET ${library})
      continue()
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/lazy_${target}_${library}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${library}>
              -DSONAME=$<TARGET_SONAME_FILE_NAME:${library}> -DNAME=${library} -DOUT=${out}
              -P ${STEPWELL_LAZY_STUBS_SCRIPT}
      DEPENDS ${library} ${STEPWELL_LAZY_STUBS_SCRIPT}
      COMMENT "Lazy calls into ${library}" VERBATIM)
    target_sources(${target} PRIVATE ${out})
    set_source_files_properties(${out} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
  endforeach()
  target_link_options(${target} PRIVATE -Wl,--as-needed)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
