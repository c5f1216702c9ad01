# Every dependency is a Debian -dev package, found through CMake's own
# config files or pkg-config.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
add_library(dh::re2 ALIAS PkgConfig::RE2)

pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
add_library(dh::utf8proc ALIAS PkgConfig::UTF8PROC)

# Directory calls in batches (io_uring); Linux only.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(URING REQUIRED IMPORTED_TARGET liburing)
  add_library(dh::uring ALIAS PkgConfig::URING)
endif()
