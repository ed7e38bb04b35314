# Cross-compiles for 64-bit Windows with mingw-w64's POSIX-threads compilers
# (std::thread and std::mutex need them). The libraries come from the prefix
# scripts/windows-deps.sh builds: -DCORVANE_WINDOWS_PREFIX=<its output>.
# Test programs run under wine64 when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CORVANE_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${CORVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVANE_MINGW_HOST}-windres)
set(CMAKE_AR ${CORVANE_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${CORVANE_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "archive indexer")

# try_compile projects read this file again; the prefix travels with them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_WINDOWS_PREFIX CORVANE_WINDOWS_HEADERS)
if(NOT CORVANE_WINDOWS_PREFIX AND DEFINED ENV{CORVANE_WINDOWS_PREFIX})
  set(CORVANE_WINDOWS_PREFIX "$ENV{CORVANE_WINDOWS_PREFIX}")
endif()
if(NOT CORVANE_WINDOWS_PREFIX)
  message(FATAL_ERROR "set CORVANE_WINDOWS_PREFIX to the library prefix of scripts/windows-deps.sh")
endif()

# Libraries, headers and package files only from the prefix, the header-only
# libraries' folder of links and the compiler's own tree; programs (the
# generator's Python, pkg-config) from the machine.
set(CMAKE_FIND_ROOT_PATH ${CORVANE_WINDOWS_PREFIX} ${CORVANE_WINDOWS_HEADERS} /usr/${CORVANE_MINGW_HOST})
set(CMAKE_PREFIX_PATH ${CORVANE_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${CORVANE_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One self-contained executable: the C and C++ runtimes and winpthread are
# linked in, so nothing but Windows' own libraries is loaded.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(CORVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(CORVANE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_WINE64})
endif()
