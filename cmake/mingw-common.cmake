# Shared part of the MinGW-w64 toolchains (posix threads); the including file sets MINGW_ARCH and WINE_LOADER.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_ARCH})
set(MINGW_HOST ${MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_HOST}-windres)

# The cross-built libcurl, Crypto++ and the staged RapidJSON headers live in one prefix outside the tree.
set(UPDATER_DEPS "$ENV{UPDATER_DEPS}")
if(UPDATER_DEPS STREQUAL "")
  set(UPDATER_DEPS /opt/updater-deps)
endif()
set(UPDATER_MINGW_PREFIX "${UPDATER_DEPS}/mingw-${MINGW_ARCH}")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_HOST} "${UPDATER_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every test program runs under Wine through this wrapper (private prefix, silenced, code page 936).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh;${WINE_LOADER}")
