# The libraries of the Windows build under the target names the Linux build finds them by: static
# libcurl (Schannel), libsodium, SQLite and simdjson from FERRANT_WIN_DEPS (scripts/win-deps), and the
# header-only nlohmann-json, spdlog (over fmt, FMT_HEADER_ONLY) and cpp-httplib.
if(NOT FERRANT_WIN_DEPS OR NOT EXISTS "${FERRANT_WIN_DEPS}/.complete")
  message(FATAL_ERROR "FERRANT_WIN_DEPS must name the prefix scripts/win-deps prints")
endif()
set(_inc "${FERRANT_WIN_DEPS}/include")
set(_lib "${FERRANT_WIN_DEPS}/lib")

find_package(Threads REQUIRED)

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES IMPORTED_LOCATION "${_lib}/libcurl.a")
target_include_directories(CURL::libcurl INTERFACE "${_inc}")
target_compile_definitions(CURL::libcurl INTERFACE CURL_STATICLIB)
target_link_libraries(CURL::libcurl INTERFACE ws2_32 wldap32 crypt32 bcrypt secur32 advapi32 iphlpapi normaliz)

add_library(simdjson::simdjson STATIC IMPORTED)
set_target_properties(simdjson::simdjson PROPERTIES IMPORTED_LOCATION "${_lib}/libsimdjson.a")
target_include_directories(simdjson::simdjson INTERFACE "${_inc}")

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${_inc}")

# Debian's spdlog keeps fmt outside it; both used as headers only.
add_library(spdlog::spdlog INTERFACE IMPORTED)
target_include_directories(spdlog::spdlog INTERFACE "${_inc}")
target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)

add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES IMPORTED_LOCATION "${_lib}/libsodium.a")
target_include_directories(PkgConfig::SODIUM INTERFACE "${_inc}")
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)
target_link_libraries(PkgConfig::SODIUM INTERFACE advapi32)

add_library(SQLite::SQLite3 STATIC IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_LOCATION "${_lib}/libsqlite3.a")
target_include_directories(SQLite::SQLite3 INTERFACE "${_inc}")

add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB INTERFACE "${_inc}")
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32 crypt32)

add_library(GTest::gtest STATIC IMPORTED)
set_target_properties(GTest::gtest PROPERTIES IMPORTED_LOCATION "${_lib}/libgtest.a")
target_include_directories(GTest::gtest INTERFACE "${_inc}")
target_link_libraries(GTest::gtest INTERFACE Threads::Threads)
add_library(GTest::gmock STATIC IMPORTED)
set_target_properties(GTest::gmock PROPERTIES IMPORTED_LOCATION "${_lib}/libgmock.a")
target_link_libraries(GTest::gmock INTERFACE GTest::gtest)
add_library(GTest::gtest_main STATIC IMPORTED)
set_target_properties(GTest::gtest_main PROPERTIES IMPORTED_LOCATION "${_lib}/libgtest_main.a")
target_link_libraries(GTest::gtest_main INTERFACE GTest::gtest)

# Windows 10 and later; UTF-8 narrow calls (the manifest), wide calls spelled out where used.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
