# The MinGW-w64 cross build (TRAWLET_WINDOWS_CROSS): PCRE2, Qt and pugixml are
# not available for MinGW here, so only what needs none of them is built: the
# compound-file reader, quillon.dll, the Windows platform layer, the DOCX, PDF
# and WPS readers, the search core and file selection without the regular
# expressions, and the Windows tests (run under Wine). ICU is not needed: the
# core asks the Windows locale API instead.
if(NOT WIN32)
  message(FATAL_ERROR "TRAWLET_WINDOWS_CROSS needs the MinGW-w64 tool chain (cmake/mingw-w64-x86_64.cmake)")
endif()

find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# MinGW's winioctl.h names the version-0 change-journal structures without
# the _V0 suffix the Windows SDK uses.
add_compile_definitions(USN_JOURNAL_DATA_V0=USN_JOURNAL_DATA MFT_ENUM_DATA_V0=MFT_ENUM_DATA)

add_subdirectory(${CMAKE_SOURCE_DIR}/shared ${CMAKE_BINARY_DIR}/shared)
add_subdirectory(${CMAKE_SOURCE_DIR}/library ${CMAKE_BINARY_DIR}/library)

set(trawlet_program ${CMAKE_SOURCE_DIR}/program)
file(GLOB trawlet_platform_win CONFIGURE_DEPENDS ${trawlet_program}/platform/platform_win*.cpp)
add_library(trawlet_platform STATIC ${trawlet_platform_win})
target_include_directories(trawlet_platform PUBLIC ${trawlet_program}/platform)
target_link_libraries(trawlet_platform PRIVATE utf_convert PUBLIC codepage_map)
target_link_libraries(trawlet_platform PUBLIC shlwapi shell32 advapi32 ole32 oleaut32 Threads::Threads)

foreach(reader docx pdf wps)
  add_subdirectory(${trawlet_program}/extract/${reader} ${CMAKE_BINARY_DIR}/program/extract/${reader})
  target_link_libraries(trawlet_reader_${reader} PUBLIC trawlet_platform quillon_contract)
  target_include_directories(trawlet_reader_${reader} PUBLIC ${trawlet_program}/main)
endforeach()

# The search core and the file selection. Left out: the regular-expression
# halves (PCRE2), the search run (it tests with them) and the extraction
# dispatch (it calls the workbook reader, which needs pugixml).
set(trawlet_core_win_sources
  main/text_util.cpp main/locale_format.cpp main/locale_format_win.cpp main/matching.cpp
  main/hit_index.cpp main/prefilter.cpp main/run_controller.cpp
  filesel/filters.cpp filesel/cache.cpp filesel/FastSearchFile.cpp)
list(TRANSFORM trawlet_core_win_sources PREPEND ${trawlet_program}/)
add_library(trawlet_core STATIC ${trawlet_core_win_sources})
target_include_directories(trawlet_core PUBLIC ${trawlet_program}/main ${trawlet_program}/filesel)
target_link_libraries(trawlet_core PUBLIC trawlet_platform ZLIB::ZLIB oleaut32 Threads::Threads PRIVATE plain_number)

# GoogleTest built from Debian's source package, so that portable test files of
# the Linux build run unchanged under Wine.
if(TRAWLET_TESTS AND EXISTS /usr/src/googletest/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

if(TRAWLET_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)
endif()
