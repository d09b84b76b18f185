# Front-end suites. `make` installs the npm workspace and builds web/dist before
# CTest runs; both suites are plain npm scripts whose exit status is the
# verdict.
#   web.unit     Vitest: routes, bridges, stores, dialogs
#   web.browser  playwright-core driving Debian's Chromium headless shell against the
#                account service (server/, test control plug-in on) serving
#                web/dist. Engine commands run on its pool of qv-invoke.
# The limits only guard against a hang, sized for a two-core machine whose
# other cores are busy too: there the unit suite, under a minute and a half
# alone, ran past ten minutes beside the sanitizer build, and every suite
# takes several times as long as on a quiet machine. COST is a rough figure in seconds:
# a fresh clone has no timings of an earlier run, and without it CTest could
# start the longest suites last and run them alone on an otherwise idle
# machine. The browser suite keeps most of two cores busy by itself (Chromium
# draws every page in software), yet it takes one slot: giving it and the unit
# suite two, or running the runner-labelled tests one at a time, made a warm
# run on two cores no shorter, as the sanitizer build and its tests then fill
# the cores instead.
if(EXISTS ${CMAKE_SOURCE_DIR}/web/package.json)
  find_program(QV_NPM npm REQUIRED)
  set(qv_web_env "NO_COLOR=1" "FORCE_COLOR=0" "CI=1")

  add_test(NAME web.unit COMMAND ${QV_NPM} --prefix ${CMAKE_SOURCE_DIR}/web run test:unit)
  set_tests_properties(web.unit PROPERTIES ENVIRONMENT "${qv_web_env}" TIMEOUT 1500 COST 90)

  add_test(NAME web.browser COMMAND ${QV_NPM} --prefix ${CMAKE_SOURCE_DIR}/web run test:browser)
  set_tests_properties(web.browser PROPERTIES
    ENVIRONMENT "${qv_web_env};QV_INVOKE=${QV_INVOKE_PROGRAM};QV_ARTIFACT_DIR=${CMAKE_BINARY_DIR}/test-artifacts/web"
    TIMEOUT 2400
    COST 300)

  # The account's life once more with the service on PostgreSQL. One file
  # needs one worker: the suite's set-up starts a service and a Chromium for
  # each.
  add_test(NAME web.browser.postgres
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-server --postgres
      ${QV_NPM} --prefix ${CMAKE_SOURCE_DIR}/web run test:browser -- --maxWorkers=1 test/browser/account.test.ts)
  set_tests_properties(web.browser.postgres PROPERTIES
    ENVIRONMENT "${qv_web_env};QV_INVOKE=${QV_INVOKE_PROGRAM};QV_ARTIFACT_DIR=${CMAKE_BINARY_DIR}/test-artifacts/web-pg"
    TIMEOUT 600
    COST 30)
endif()
