# The Windows programs: ferrant-cli.exe (above) and the unit tests, ferrant_tests.exe, which run
# under wine here. Every program carries the manifest that makes its code page UTF-8, so the
# UTF-8 paths of the narrow C and C++ file calls name the right files whatever the system's locale.
# The desktop app, ferrant.exe, is built from src/shell/win/ when that folder is there.
set(FERRANT_WIN_MANIFEST_RC "${CMAKE_SOURCE_DIR}/packaging/windows/manifest.rc")
target_sources(ferrant-cli PRIVATE ${FERRANT_WIN_MANIFEST_RC})

if(FERRANT_BUILD_SHELL AND EXISTS "${CMAKE_SOURCE_DIR}/src/shell/win/CMakeLists.txt")
  add_subdirectory(src/shell/win)
endif()

enable_testing()
# Tests that need what the Windows build leaves out: the account service (PostgreSQL, cairo), the
# simulator's routes, the OpenSSL test servers, POSIX process control, the minisign program.
file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS tests/*_test.cpp)
list(FILTER TEST_SOURCES EXCLUDE REGEX "tests/(shell|account|sim)/|${FERRANT_OTHER_PLATFORM}")
list(FILTER TEST_SOURCES EXCLUDE REGEX
  "tests/api/(sim_smoke|quote_client)_test|tests/updater/(minisign|updater)_test|tests/push/push_(sender|service)_test|tests/lib/commands/(chart_sim|push_commands|scan_market_radar|session_digest|update_commands)_test")
file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS tests/support/*.cpp)
list(FILTER TEST_SUPPORT_SOURCES EXCLUDE REGEX "${FERRANT_OTHER_PLATFORM}")
add_executable(ferrant_tests ${TEST_SOURCES} ${TEST_SUPPORT_SOURCES} ${FERRANT_WIN_MANIFEST_RC})
target_include_directories(ferrant_tests PRIVATE tests)
target_link_libraries(ferrant_tests PRIVATE ferrant_core GTest::gtest GTest::gmock GTest::gtest_main PkgConfig::HTTPLIB)
target_compile_definitions(ferrant_tests PRIVATE FERRANT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
