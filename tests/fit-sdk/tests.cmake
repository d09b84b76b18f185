# Cross-checks of our FIT decoder against the FIT SDK from the npm registry
# (tests/fit-sdk/node_modules, installed by `make`; test-only):
#   fit_sdk.decode   every fixture under tests/fixtures/fit decoded by both
#   fit_sdk.profile  our profile subset against the SDK's profile
# Both read our side through qv-fit-dump, a small program of this folder.
add_executable(qv-fit-dump ${CMAKE_CURRENT_LIST_DIR}/fit_dump.cpp)
target_link_libraries(qv-fit-dump PRIVATE quorvane_core)

find_program(QV_NODE node)
if(QV_NODE)
  add_test(NAME fit_sdk.decode
           COMMAND ${QV_NODE} ${CMAKE_CURRENT_LIST_DIR}/crosscheck.mjs decode $<TARGET_FILE:qv-fit-dump>
                   ${CMAKE_SOURCE_DIR}/tests/fixtures/fit)
  add_test(NAME fit_sdk.profile
           COMMAND ${QV_NODE} ${CMAKE_CURRENT_LIST_DIR}/crosscheck.mjs profile $<TARGET_FILE:qv-fit-dump>)
endif()
