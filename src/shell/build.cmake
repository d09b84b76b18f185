# The desktop shell (GTK 3 + WebKitGTK 4.1 + libdbus); src/desktop builds the
# app on it. Kept out of quorvane_core so every command stays testable
# without a display.
if(NOT QV_BUILD_SHELL)
  return()
endif()

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
# The updater's HTTP client (the same libsoup WebKitGTK uses).
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)

file(GLOB_RECURSE QV_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_library(quorvane_shell STATIC ${QV_SHELL_SOURCES})
qv_folder_view(shell qv_shell_view)
target_include_directories(quorvane_shell PUBLIC ${qv_shell_view})
target_link_libraries(quorvane_shell PUBLIC quorvane_core PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::DBUS PkgConfig::SOUP)
