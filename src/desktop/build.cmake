# The desktop app: its start-up and window code on the shell (src/shell).
# It sits above the shell, which sits above the core, so it is a folder and a
# library of its own. Its headers are reached as "desktop/name.hpp".
if(NOT QV_BUILD_SHELL)
  return()
endif()

# Everything here except the process entry point, so the shipped program and
# the test build share it.
file(GLOB_RECURSE QV_DESKTOP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/desktop/*.cpp)
list(FILTER QV_DESKTOP_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(quorvane_desktop STATIC ${QV_DESKTOP_SOURCES})
qv_folder_view(desktop qv_desktop_view)
target_include_directories(quorvane_desktop PUBLIC ${qv_desktop_view})
target_link_libraries(quorvane_desktop PUBLIC quorvane_shell quorvane_core qv_asset_bundle)

add_executable(quorvane ${QV_PROGRAM_EXCLUDE} ${CMAKE_SOURCE_DIR}/src/desktop/main.cpp)
target_link_libraries(quorvane PRIVATE quorvane_desktop)
