# scripts/run-app, the last step of `make run`, with a stand-in for the app
# (QV_RUN_APP): which port the account service gets, which address the app
# is handed, and that nothing started for the app outlives it. It starts the
# real service, from the npm workspace that `make` installs.
if(EXISTS ${CMAKE_SOURCE_DIR}/server/package.json)
  add_test(NAME scripts.run_app
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/run_app_test.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(scripts.run_app PROPERTIES TIMEOUT 300)
endif()
# scripts/build-progress, the filter of `make run`'s native build output.
add_test(NAME scripts.build_progress
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/build_progress_test.py ${CMAKE_SOURCE_DIR})
# scripts/web-build, the front-end build step, and the built front ends it
# keeps for fresh clones of the same sources.
add_test(NAME scripts.web_build
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/web_build_test.py ${CMAKE_SOURCE_DIR})
