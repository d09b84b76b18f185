# The simulated side of the Bluetooth LE link: the in-process fake client,
# the simulated peripherals and the harness that the dive-computer tests
# (tests/computers, one test program with the rest of that area) drive the
# commands through.
file(GLOB qv_ble_sim_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(qv_ble_sim STATIC ${qv_ble_sim_sources})
target_link_libraries(qv_ble_sim PUBLIC quorvane_core GTest::gtest)
target_include_directories(qv_ble_sim PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
if(TARGET test_computers)
  target_link_libraries(test_computers PRIVATE qv_ble_sim)
endif()
qv_use_test_paths(qv_ble_sim)
