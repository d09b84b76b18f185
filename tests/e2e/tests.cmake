# Desktop end-to-end: the test build of the app driven by WebKitWebDriver
# under Xvfb and a private session bus. Only with the shell.
if(NOT QV_BUILD_SHELL OR NOT TARGET quorvane_desktop)
  return()
endif()

# Same libraries as the shipped program; automation allowed, fixture pages.
file(GLOB_RECURSE qv_e2e_fixture_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fixture/*)
set(qv_e2e_bundle ${CMAKE_BINARY_DIR}/generated/e2e/e2e_asset_bundle.cpp)
qv_generate_asset_bundle(${qv_e2e_bundle} ${CMAKE_CURRENT_LIST_DIR}/fixture e2e_asset_bundle "${qv_e2e_fixture_files}")
add_executable(quorvane-e2e ${CMAKE_CURRENT_LIST_DIR}/app/main.cpp ${qv_e2e_bundle})
target_link_libraries(quorvane-e2e PRIVATE quorvane_desktop)

set(QV_E2E_ARTIFACTS ${CMAKE_BINARY_DIR}/e2e-artifacts)
add_test(NAME e2e.no_display COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/no_display.py $<TARGET_FILE:quorvane>)
add_test(NAME e2e.bridge COMMAND ${CMAKE_CURRENT_LIST_DIR}/run.sh $<TARGET_FILE:quorvane-e2e> ${QV_E2E_ARTIFACTS})
set_tests_properties(e2e.bridge PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
set_tests_properties(e2e.no_display PROPERTIES TIMEOUT 60)

# The Bluetooth LE plug-in's adapter lookup against BlueZ simulated by
# python-dbusmock on a private system bus.
add_executable(qv-ble-probe ${CMAKE_CURRENT_LIST_DIR}/ble/probe.cpp)
target_link_libraries(qv-ble-probe PRIVATE quorvane_shell)
target_link_libraries(qv-ble-probe PRIVATE PkgConfig::DBUS)
add_test(NAME e2e.ble_adapter COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/ble_adapter.py $<TARGET_FILE:qv-ble-probe>)
set_tests_properties(e2e.ble_adapter PROPERTIES TIMEOUT 60 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
