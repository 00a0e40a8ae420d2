# Every third-party dependency, found once; all come from Debian packages.
find_package(Threads REQUIRED)
# Build-time generators need Python 3.11 (tomllib); prefer the system's.
find_program(KORVEL_PYTHON NAMES python3 HINTS /usr/bin NO_DEFAULT_PATH)
if(NOT KORVEL_PYTHON)
  find_program(KORVEL_PYTHON NAMES python3 REQUIRED)
endif()
find_package(fmt REQUIRED)
find_package(tl-expected REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibArchive REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(pugixml REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBIDN2 REQUIRED IMPORTED_TARGET libidn2)
# Zip reading with random access to entries by central-directory position.
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# QR codes of sign-in links.
pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)

# toml++ header-only, with TOML 1.1 syntax switched on. The packaged shared
# library is built without it, so nothing links that library: one build of
# the reader's inline code in the whole program.
add_library(korvel_toml INTERFACE)
target_include_directories(korvel_toml INTERFACE
  $<TARGET_PROPERTY:tomlplusplus::tomlplusplus,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(korvel_toml INTERFACE TOML_HEADER_ONLY=1 TOML_ENABLE_UNRELEASED_FEATURES=1)

# Standalone asio is header-only.
add_library(korvel_asio INTERFACE)
target_compile_definitions(korvel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(korvel_asio INTERFACE Threads::Threads)
# asio detects coroutines on g++ only; clang (the fuzz build) has them too.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(korvel_asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()

# The window: Qt Quick with the Basic style.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
if(KORVEL_TESTS OR KORVEL_BENCHMARKS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
endif()

if(KORVEL_TESTS)
  enable_testing()
  include(GoogleTest)
endif()
# The test support library (testing/) serves the tests and the benchmarks.
if(KORVEL_TESTS OR KORVEL_BENCHMARKS)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(KORVEL_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
