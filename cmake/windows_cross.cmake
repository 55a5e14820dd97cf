# The MinGW-w64 cross build (TRAWLET_WINDOWS_CROSS). With the MinGW builds of
# PCRE2, pugixml and Qt that scripts/mingw-deps leaves in TRAWLET_MINGW_DEPS, the
# whole program is built as on Linux (trawlet-find.exe with PCRE2 and pugixml,
# trawlet.exe once Qt is there too) and the default target leaves the portable
# folder and its zip. Without them only what needs none of them is built: the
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

find_package(pugixml CONFIG QUIET)
find_path(TRAWLET_PCRE2_INCLUDE_DIR pcre2.h)
find_library(TRAWLET_PCRE2_LIBRARY NAMES libpcre2-16.a pcre2-16)
if(pugixml_FOUND AND TRAWLET_PCRE2_INCLUDE_DIR AND TRAWLET_PCRE2_LIBRARY)
  # The same target name as the Linux build's pkg-config module.
  add_library(PkgConfig::PCRE2 STATIC IMPORTED)
  set_target_properties(PkgConfig::PCRE2 PROPERTIES
    IMPORTED_LOCATION ${TRAWLET_PCRE2_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${TRAWLET_PCRE2_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)
  # Qt's build tools (moc, rcc, uic) are the Linux ones of the same version.
  set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine (its moc, rcc, uic)")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake CACHE PATH "")
  if(NOT EXISTS ${QT_HOST_PATH_CMAKE_DIR}/Qt6HostInfo)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "" FORCE)
  endif()
  set(TRAWLET_WINDOWS_FULL ON)
  # Qt counts once scripts/mingw-deps has stamped the cache finished; a Qt still
  # being built (or installed half) must not make a window program half-way.
  if(NOT EXISTS ${TRAWLET_MINGW_DEPS}/complete)
    set(TRAWLET_GUI OFF)
    message(STATUS "The MinGW Qt is not finished in ${TRAWLET_MINGW_DEPS}: trawlet.exe is not built")
  endif()
  message(STATUS "MinGW libraries from ${TRAWLET_MINGW_DEPS}: building the whole program")
else()
  set(TRAWLET_WINDOWS_FULL OFF)
  message(STATUS "No MinGW builds of PCRE2 and pugixml (scripts/mingw-deps): only the library and the core")
endif()

if(TRAWLET_WINDOWS_FULL)
  add_subdirectory(${CMAKE_SOURCE_DIR}/shared ${CMAKE_BINARY_DIR}/shared)
  add_subdirectory(${CMAKE_SOURCE_DIR}/library ${CMAKE_BINARY_DIR}/library)
  add_subdirectory(${CMAKE_SOURCE_DIR}/program ${CMAKE_BINARY_DIR}/program)
  include(${CMAKE_SOURCE_DIR}/cmake/windows_package.cmake)
else()
  add_subdirectory(${CMAKE_SOURCE_DIR}/shared ${CMAKE_BINARY_DIR}/shared)
  add_subdirectory(${CMAKE_SOURCE_DIR}/library ${CMAKE_BINARY_DIR}/library)

  set(trawlet_program ${CMAKE_SOURCE_DIR}/program)
  file(GLOB trawlet_platform_win CONFIGURE_DEPENDS ${trawlet_program}/platform/platform_win*.cpp)
  add_library(trawlet_platform STATIC ${trawlet_platform_win} ${trawlet_program}/platform/locale_format_win.cpp)
  target_include_directories(trawlet_platform PUBLIC ${trawlet_program} ${CMAKE_SOURCE_DIR})
  target_link_libraries(trawlet_platform PRIVATE utf_convert PUBLIC codepage_map)
  target_link_libraries(trawlet_platform PUBLIC shlwapi shell32 advapi32 ole32 oleaut32 Threads::Threads)

  foreach(reader docx pdf wps)
    add_subdirectory(${trawlet_program}/extract/${reader} ${CMAKE_BINARY_DIR}/program/extract/${reader})
    target_link_libraries(trawlet_reader_${reader} PUBLIC trawlet_platform quillon_contract)
  endforeach()
  # The PDF engine adapter (with the MuPDF build of scripts/mingw-pdf).
  add_subdirectory(${trawlet_program}/extract/pdfengine ${CMAKE_BINARY_DIR}/program/extract/pdfengine)

  # The search core and the file selection. Left out: the regular-expression
  # halves (PCRE2), the search run (it tests with them) and the extraction
  # dispatch (it calls the workbook reader, which needs pugixml).
  set(trawlet_core_win_sources
    main/text/text_util.cpp main/text/locale_format.cpp main/match/matching.cpp
    main/match/hit_index.cpp main/match/prefilter.cpp main/run/run_controller.cpp extract/document_types.cpp
    extract/plain_text_sniff.cpp extract/textcache/byte_pairs.cpp
    filesel/filters.cpp filesel/cache.cpp filesel/FastSearchFile.cpp)
  list(TRANSFORM trawlet_core_win_sources PREPEND ${trawlet_program}/)
  add_library(trawlet_core STATIC ${trawlet_core_win_sources})
  target_link_libraries(trawlet_core PUBLIC trawlet_platform ZLIB::ZLIB oleaut32 Threads::Threads PRIVATE plain_number)
endif()

# GoogleTest built from Debian's source package, so that portable test files of
# the Linux build run unchanged under Wine.
if(TRAWLET_TESTS AND EXISTS /usr/src/googletest/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

if(TRAWLET_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)
endif()
