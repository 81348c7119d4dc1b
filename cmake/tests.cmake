# Unit tests live beside their module as <module>_test.cpp; each library gets
# one test executable built from them, registered test by test with CTest.
include(GoogleTest)

function(marlinde_add_test_suite name library dir)
  if(NOT MARLINDE_TESTS)
    return()
  endif()
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  if(NOT test_sources)
    return()
  endif()
  add_executable(${name} ${test_sources} ${ARGN})
  marlinde_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${library} GTest::gtest GTest::gmock GTest::gtest_main)
  # A directory may set MARLINDE_TEST_LAUNCHER to a command that every test of
  # its suite runs under (discovery included), such as a private keyring.
  if(MARLINDE_TEST_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${MARLINDE_TEST_LAUNCHER}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()

# Gives a test target the Cloud Sync test backend: the in-process library, and
# the path of its program as the compile definition MARLINDE_SYNC_BACKEND_SERVER.
function(marlinde_use_sync_backend target)
  target_link_libraries(${target} PRIVATE marlinde_sync_backend)
  target_compile_definitions(${target} PRIVATE
    MARLINDE_SYNC_BACKEND_SERVER="$<TARGET_FILE:marlinde_sync_backend_server>")
  add_dependencies(${target} marlinde_sync_backend_server)
endfunction()
# The same path for add_test commands and test environments.
set(MARLINDE_SYNC_BACKEND_SERVER_PATH "$<TARGET_FILE:marlinde_sync_backend_server>")
