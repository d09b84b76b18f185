# The account service's suites (Vitest, server/test): once on its embedded
# SQLite store and once on a throw-away PostgreSQL cluster. Engine cases run
# the optimised qv-invoke. The limit guards against a hang on a two-core
# machine whose other cores are busy, where each suite takes several times
# its minute alone.
if(EXISTS ${CMAKE_SOURCE_DIR}/server/package.json)
  set(qv_server_env "NO_COLOR=1" "FORCE_COLOR=0" "CI=1" "QV_INVOKE=${QV_INVOKE_PROGRAM}")
  add_test(NAME server.sqlite COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-server)
  add_test(NAME server.postgres COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-server --postgres)
  set_tests_properties(server.sqlite server.postgres PROPERTIES ENVIRONMENT "${qv_server_env}" TIMEOUT 1500 COST 40)
endif()
