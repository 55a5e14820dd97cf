# Cross-compiling the Windows binaries (x86-64) with Debian's MinGW-w64 tool chain.
#   cmake -S . -B build-win -G Ninja -DTRAWLET_WINDOWS_CROSS=ON
# picks this file by itself; it also works alone as -DCMAKE_TOOLCHAIN_FILE=.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRAWLET_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex are used by the readers.
find_program(CMAKE_C_COMPILER NAMES ${TRAWLET_MINGW_PREFIX}-gcc-posix ${TRAWLET_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TRAWLET_MINGW_PREFIX}-g++-posix ${TRAWLET_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TRAWLET_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${TRAWLET_MINGW_PREFIX})
# The libraries scripts/mingw-deps builds are found there as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRAWLET_MINGW_DEPS)
if(TRAWLET_MINGW_DEPS AND IS_DIRECTORY "${TRAWLET_MINGW_DEPS}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${TRAWLET_MINGW_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib linked in statically: find_package would otherwise take the import library
# and the binaries would need zlib1.dll beside them.
set(ZLIB_LIBRARY /usr/${TRAWLET_MINGW_PREFIX}/lib/libz.a CACHE FILEPATH "static zlib for MinGW")
set(ZLIB_INCLUDE_DIR /usr/${TRAWLET_MINGW_PREFIX}/include CACHE PATH "zlib headers for MinGW")

# The C++ runtime and winpthread go into each binary, so quillon.dll and the
# test programs need no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 7 API level and wide-character Windows calls throughout.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DUNICODE -D_UNICODE")
