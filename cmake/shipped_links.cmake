# trawlet_shipped_links(<target> <folder>): links in <folder> to the library, the
# PDF engine and styles/ of bin/. The program looks for them beside its
# executable, so test and bench programs that build elsewhere find them too.
function(trawlet_shipped_links target dir)
  set(links)
  foreach(f libquillon.so libtrawlet-pdfengine.so styles)
    add_custom_command(OUTPUT ${dir}/${f}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${TRAWLET_BIN_DIR}/${f} ${dir}/${f}
      VERBATIM)
    list(APPEND links ${dir}/${f})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${links})
endfunction()

# trawlet_add_subfolders(): every folder beside the calling CMakeLists.txt that
# has a CMakeLists.txt of its own.
function(trawlet_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d ${dirs})
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
