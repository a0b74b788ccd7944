# The libraries of the Windows program, from the static prefix of scripts/build-windows-deps,
# under the same target names that pkg-config and the packages' own CMake files give on Linux,
# so that no module's CMakeLists.txt needs to know which system it is built for.
if(NOT HARROWICK_WINDOWS_DEPS OR NOT EXISTS ${HARROWICK_WINDOWS_DEPS}/.complete)
  message(FATAL_ERROR "HARROWICK_WINDOWS_DEPS must name the prefix made by scripts/build-windows-deps")
endif()
set(deps ${HARROWICK_WINDOWS_DEPS})
# The GUI backend over Win32 and WebView2, in framework/win32/.
set(HARROWICK_GUI_BACKEND_FOLDER win32)

# Every unit is built for Windows 10, Asio's too (which otherwise assumes Windows 7 and warns).
add_compile_definitions(_WIN32_WINNT=0x0A00)

find_package(Threads REQUIRED)
find_package(GTest CONFIG REQUIRED PATHS ${deps} NO_DEFAULT_PATH)
find_library(HW_ZLIB NAMES libz.a z REQUIRED)

function(hw_windows_library name)
  cmake_parse_arguments(L "" "" "ARCHIVES;DEFINES;SYSTEM" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(archives)
  foreach(archive ${L_ARCHIVES})
    if(NOT EXISTS ${deps}/lib/${archive})
      message(FATAL_ERROR "${deps}/lib/${archive} is missing")
    endif()
    list(APPEND archives ${deps}/lib/${archive})
  endforeach()
  target_include_directories(${name} INTERFACE ${deps}/include)
  target_link_libraries(${name} INTERFACE ${archives} ${L_SYSTEM})
  target_compile_definitions(${name} INTERFACE ${L_DEFINES})
endfunction()

# The static builds' headers would otherwise declare their functions as DLL imports.
hw_windows_library(PkgConfig::CURL ARCHIVES libcurl.a DEFINES CURL_STATICLIB
  SYSTEM ${HW_ZLIB} ws2_32 crypt32 secur32 bcrypt advapi32)
hw_windows_library(PkgConfig::SODIUM ARCHIVES libsodium.a DEFINES SODIUM_STATIC
  SYSTEM advapi32)
hw_windows_library(PkgConfig::LIBZIP ARCHIVES libzip.a DEFINES ZIP_STATIC
  SYSTEM ${HW_ZLIB} bcrypt advapi32)
hw_windows_library(PkgConfig::BROTLI
  ARCHIVES libbrotlidec-static.a libbrotlicommon-static.a)
hw_windows_library(nlohmann_json::nlohmann_json)
hw_windows_library(fmt::fmt DEFINES FMT_HEADER_ONLY)
# Asio reaches the network stack through Winsock.
hw_windows_library(hw_asio_system SYSTEM ws2_32 mswsock)

# CTest runs every Windows test program through Wine, in a prefix of the build folder's own.
set(HARROWICK_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${PROJECT_BINARY_DIR}/wine-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(HARROWICK_WINE_RUN ${PROJECT_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-test-run.in ${PROJECT_BINARY_DIR}/wine-test-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-test-run)

# The program's resources (icon 32512, version, manifest) as an object that the program and the
# test programs that load the icon link in.
enable_language(RC)
add_library(hw_windows_resources OBJECT ${PROJECT_SOURCE_DIR}/context/windows/harrowick.rc)
target_include_directories(hw_windows_resources PRIVATE ${PROJECT_SOURCE_DIR}
                                                    ${PROJECT_BINARY_DIR}/generated)

# Test programs are listed when CTest runs, under Wine, not while building: the cross-build
# needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
