# The layer rule: Qt only in the window folders (*/ui/ and dialogs/). Everything
# else builds without Qt (trawlet_core, the readers, the library, the CLI).
# Runs at configure time and as a test: cmake -DROOT=<repo> -P check_layers.cmake
if(NOT ROOT)
  set(ROOT ${CMAKE_SOURCE_DIR})
endif()
file(GLOB_RECURSE layer_sources RELATIVE ${ROOT}
  ${ROOT}/program/*.h ${ROOT}/program/*.cpp ${ROOT}/shared/*.h ${ROOT}/shared/*.cpp
  ${ROOT}/library/*.h ${ROOT}/library/*.cpp)
set(layer_faults "")
foreach(f ${layer_sources})
  if(f MATCHES "^program/(.*/)?ui/" OR f MATCHES "^program/dialogs/")
    continue()
  endif()
  file(STRINGS ${ROOT}/${f} qt_lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt|Qt)")
  if(qt_lines)
    list(GET qt_lines 0 first)
    string(APPEND layer_faults "\n  ${f}: ${first}")
  endif()
endforeach()
if(layer_faults)
  message(FATAL_ERROR "Qt included outside the window folders (*/ui/, dialogs/):${layer_faults}")
endif()
