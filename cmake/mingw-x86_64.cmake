# The same sources as a 64-bit Windows program, for running the Windows tests under 64-bit Wine on machines
# whose kernel cannot run 32-bit programs.
set(MINGW_ARCH x86_64)
set(WINE_LOADER wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
