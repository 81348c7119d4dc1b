# marlinde_desktop_services: the desktop program's services that need no
# window (logging and the crash hook, version and updates, feedback). GLib for
# its log writer and libsodium for update signatures; no GTK, no WebKit, so
# its tests run without a display.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

file(GLOB_RECURSE desktop_services_sources CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/logging/*.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/updates/*.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/feedback/*.cpp")
list(FILTER desktop_services_sources EXCLUDE REGEX "_test\\.cpp$")
add_library(marlinde_desktop_services STATIC ${desktop_services_sources})
marlinde_target_defaults(marlinde_desktop_services)
target_link_libraries(marlinde_desktop_services
  PUBLIC marlinde_core marlinde_net
  PRIVATE PkgConfig::GLIB PkgConfig::SODIUM)

file(GLOB_RECURSE desktop_services_more_tests CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/updates/*_test.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/feedback/*_test.cpp")
marlinde_add_test_suite(marlinde_desktop_services_tests marlinde_desktop_services logging
  ${desktop_services_more_tests})
if(TARGET marlinde_desktop_services_tests)
  if(NOT TARGET PkgConfig::CPP_HTTPLIB)
    pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  endif()
  target_link_libraries(marlinde_desktop_services_tests PRIVATE
    PkgConfig::GLIB PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
endif()
