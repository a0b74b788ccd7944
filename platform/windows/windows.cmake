# The Windows implementations (windows/), for the mingw-w64 build. libzip, libcurl and libsodium
# are linked in (windows/zip_library.cpp, windows/curl_library.cpp, windows/sodium_library.cpp).
file(GLOB platform_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp)
add_library(hw_platform STATIC ${platform_sources} ${portable_sources})
target_include_directories(hw_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(hw_platform PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(hw_platform
  PUBLIC hw_text hw_wincmdline hw_handoff hw_icon_bitmap fmt::fmt Threads::Threads PkgConfig::LIBZIP
         PkgConfig::CURL PkgConfig::SODIUM
  PRIVATE bcrypt shell32 ole32 user32 gdi32 advapi32)
