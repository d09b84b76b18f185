# The BlueZ client of the desktop shell against python-dbusmock's BlueZ on a
# bus daemon of each test's own.
if(TARGET test_ble_integration)
  if(TARGET quorvane_shell)
    target_link_libraries(test_ble_integration PRIVATE quorvane_shell PkgConfig::DBUS qv_ble_sim)
    set_tests_properties(ble_integration PROPERTIES LABELS ble-integration)
  else()
    set_target_properties(test_ble_integration PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endif()
