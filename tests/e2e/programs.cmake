# The programs the desktop end-to-end suite drives: the app with the fixture
# pages and automation allowed, and a probe of the Bluetooth LE plug-in's
# adapter lookup. Defined in every configuration with the shell, but built by
# default only where tests are built and start this build's own programs;
# `make test` builds them in the optimised configuration by name.
if(QV_BUILD_TESTS AND NOT QV_RUNNER_DIR)
  set(qv_e2e_exclude "")
else()
  set(qv_e2e_exclude EXCLUDE_FROM_ALL)
endif()

# Same libraries as the shipped program; automation allowed, fixture pages.
# fixture/splashscreen.html links to the built splash page in web/dist (the
# build writes the scene's rules into it), so the suite drives the page as it
# ships; the front end is built before these programs.
file(GLOB_RECURSE qv_e2e_fixture_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fixture/*)
set(qv_e2e_bundle ${CMAKE_BINARY_DIR}/generated/e2e/e2e_asset_bundle.cpp)
qv_generate_asset_bundle(${qv_e2e_bundle} ${CMAKE_CURRENT_LIST_DIR}/fixture e2e_asset_bundle "${qv_e2e_fixture_files}")
add_executable(quorvane-e2e ${qv_e2e_exclude} ${CMAKE_CURRENT_LIST_DIR}/app/main.cpp ${qv_e2e_bundle})
target_link_libraries(quorvane-e2e PRIVATE quorvane_desktop)

add_executable(qv-ble-probe ${qv_e2e_exclude} ${CMAKE_CURRENT_LIST_DIR}/ble/probe.cpp)
target_link_libraries(qv-ble-probe PRIVATE quorvane_shell PkgConfig::DBUS)
