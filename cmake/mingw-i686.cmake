# The product: a 32-bit Windows program, run under 32-bit Wine.
set(MINGW_ARCH i686)
set(WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
