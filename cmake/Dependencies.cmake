# libcurl (with zlib), Crypto++, zstd and RapidJSON: Debian's packages natively, the cross-built prefix for Windows.
if(WIN32)
  find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
  find_path(CRYPTOPP_INCLUDE_DIR cryptopp/md5.h REQUIRED)
  find_path(CURL_INCLUDE_DIR curl/curl.h REQUIRED)
  find_library(CRYPTOPP_LIBRARY NAMES libcryptopp.a cryptopp REQUIRED)
  find_library(CURL_LIBRARY NAMES libcurl.a curl REQUIRED)
  # Debian's MinGW zlib (libz-mingw-w64-dev), the static archive by name: libz.dll.a would import zlib1.dll.
  find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)

  add_library(dep_rapidjson INTERFACE)
  target_include_directories(dep_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})

  add_library(dep_cryptopp INTERFACE)
  target_include_directories(dep_cryptopp SYSTEM INTERFACE ${CRYPTOPP_INCLUDE_DIR})
  target_link_libraries(dep_cryptopp INTERFACE ${CRYPTOPP_LIBRARY})

  add_library(dep_curl INTERFACE)
  target_include_directories(dep_curl SYSTEM INTERFACE ${CURL_INCLUDE_DIR})
  target_compile_definitions(dep_curl INTERFACE CURL_STATICLIB)
  include(${CMAKE_CURRENT_LIST_DIR}/DelayImports.cmake)
  # The network's DLLs and the shell's, which the window does not need: loaded at the first call into them. Not
  # on i686: there dlltool's delay-import libraries define each stdcall function's thunk at address 0 (a first
  # call jumps to 0), so the 32-bit build imports them at start until a toolchain makes working ones.
  set(delayed_dlls ws2_32 crypt32 bcrypt secur32 wininet winhttp shell32 shlwapi)
  if(MINGW_ARCH STREQUAL "x86_64")
    delay_imports(delayed_dlls ${delayed_dlls})
  endif()
  target_link_libraries(dep_curl INTERFACE ${CURL_LIBRARY} ${ZLIB_LIBRARY} ${delayed_dlls})
  add_library(dep_zlib INTERFACE)
  target_link_libraries(dep_zlib INTERFACE ${ZLIB_LIBRARY})
  find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
  find_library(ZSTD_LIBRARY NAMES libzstd.a REQUIRED)
  add_library(dep_zstd INTERFACE)
  target_include_directories(dep_zstd SYSTEM INTERFACE ${ZSTD_INCLUDE_DIR})
  target_link_libraries(dep_zstd INTERFACE ${ZSTD_LIBRARY})

  # Statically linked: update.exe and the test programs need only system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
  find_package(CURL REQUIRED)
  find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)

  add_library(dep_rapidjson INTERFACE)
  target_include_directories(dep_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
  add_library(dep_cryptopp INTERFACE)
  target_link_libraries(dep_cryptopp INTERFACE PkgConfig::CRYPTOPP)
  add_library(dep_curl INTERFACE)
  target_link_libraries(dep_curl INTERFACE CURL::libcurl)
  find_package(ZLIB REQUIRED)
  add_library(dep_zlib INTERFACE)
  target_link_libraries(dep_zlib INTERFACE ZLIB::ZLIB)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  add_library(dep_zstd INTERFACE)
  target_link_libraries(dep_zstd INTERFACE PkgConfig::ZSTD)
endif()

# GoogleTest from the sources Debian's googletest package installs, built with each toolchain.
if(UPDATER_TESTS)
  set(GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
