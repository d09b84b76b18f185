# Desktop end-to-end: the test build of the app driven by WebKitWebDriver
# under Xvfb and a private session bus. Only with the shell.
if(NOT QV_BUILD_SHELL OR NOT TARGET quorvane_desktop)
  return()
endif()

# The programs themselves are defined in programs.cmake.
qv_runner_program(qv_app quorvane)
qv_runner_program(qv_e2e_app quorvane-e2e)
qv_runner_program(qv_ble_probe qv-ble-probe)

set(QV_E2E_ARTIFACTS ${CMAKE_BINARY_DIR}/e2e-artifacts)
add_test(NAME e2e.no_display COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/no_display.py ${qv_app})
add_test(NAME e2e.bridge COMMAND ${CMAKE_CURRENT_LIST_DIR}/run.sh ${qv_e2e_app} ${QV_E2E_ARTIFACTS})
# It runs alone, so CTest can start it only while no other test of its run
# is running: first, or after the last one. At the end it kept one core of a
# two-core run for itself for a minute while the other had nothing left to
# do; first, the sanitizer build and its tests fill the other core meanwhile.
set_tests_properties(e2e.bridge PROPERTIES TIMEOUT 320 RUN_SERIAL TRUE COST 1000)
set_tests_properties(e2e.no_display PROPERTIES TIMEOUT 60)
# The shipped app watched without WebDriver, each on a display and a session
# bus of its own (-noreset: see run.sh).
foreach(check web_process_fails gl_driver)
  add_test(NAME e2e.${check}
           COMMAND dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -noreset"
                   /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/${check}.py ${qv_app})
  set_tests_properties(e2e.${check} PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77)
endforeach()

# The Bluetooth LE plug-in's adapter lookup against BlueZ simulated by
# python-dbusmock on a private system bus.
add_test(NAME e2e.ble_adapter COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/ble_adapter.py ${qv_ble_probe})
set_tests_properties(e2e.ble_adapter PROPERTIES TIMEOUT 60 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
