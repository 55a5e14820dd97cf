# The MinGW-w64 cross build (TRAWLET_WINDOWS_CROSS): ICU, PCRE2, Qt, pugixml and
# GoogleTest are not available for MinGW here, so only what needs none of them
# is built: the compound-file reader, quillon.dll, the Windows platform layer,
# the DOCX, PDF and WPS readers, and the Windows tests (run under Wine).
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
target_link_libraries(trawlet_platform PUBLIC shlwapi shell32 advapi32 ole32 oleaut32 Threads::Threads)

foreach(reader docx pdf wps)
  add_subdirectory(${trawlet_program}/extract/${reader} ${CMAKE_BINARY_DIR}/program/extract/${reader})
  target_link_libraries(trawlet_reader_${reader} PUBLIC trawlet_platform quillon_contract)
  target_include_directories(trawlet_reader_${reader} PUBLIC ${trawlet_program}/main)
endforeach()


# GoogleTest built from Debian's source package, so that portable test files of
# the Linux build run unchanged under Wine.
if(TRAWLET_TESTS AND EXISTS /usr/src/googletest/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

if(TRAWLET_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)
endif()
