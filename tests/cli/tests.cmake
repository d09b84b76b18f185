# qv-invoke end to end: one command through the real dispatcher and runtime.
if(TARGET qv-invoke)
  set(qv_expect ${CMAKE_CURRENT_LIST_DIR}/expect.sh)
  function(qv_invoke_test name code out err input)
    add_test(NAME cli.${name} COMMAND bash ${qv_expect} "${code}" "${out}" "${err}" "${input}" ${QV_INVOKE_PROGRAM} ${ARGN})
  endfunction()

  qv_invoke_test(status_bar_hidden 0 "null" "" "" set_status_bar_hidden [=[{"hidden":true}]=])
  qv_invoke_test(arguments_from_stdin 0 "null" "" [=[{"hidden":false}]=] set_status_bar_hidden)
  qv_invoke_test(unknown_command 1 "" "Command nope not found" "" nope "{}")
  qv_invoke_test(names_are_case_sensitive 1 "" "Command Plan_dive not found" "" Plan_dive "{}")
  qv_invoke_test(argument_error 1 ""
    [=[invalid args `hidden` for command `set_status_bar_hidden`: invalid type: string "yes", expected a boolean]=]
    "" set_status_bar_hidden [=[{"hidden":"yes"}]=])
  qv_invoke_test(missing_argument 1 ""
    [=[invalid args `hidden` for command `set_status_bar_hidden`: command set_status_bar_hidden missing required key hidden]=]
    "" set_status_bar_hidden "{}")

  # --serve: one request per line in, one answer per line out, in order; a
  # blank line is skipped, a line that is no request is answered with id null.
  qv_invoke_test(serve 0 [=[{"id":1,"ok":true,"result":null}
{"id":2,"ok":false,"error":"Command nope not found"}
{"id":null,"ok":false,"error":"invalid request: no integer id"}
{"id":3,"ok":false,"error":"invalid args `hidden` for command `set_status_bar_hidden`: invalid type: string \"yes\", expected a boolean"}]=]
    "" [=[{"id":1,"command":"set_status_bar_hidden","args":{"hidden":true}}
{"id":2,"command":"nope","args":{}}
{"command":"x"}

{"id":3,"command":"set_status_bar_hidden","args":{"hidden":"yes"}}]=] --serve)

  # FIT import: the decoder's own text for bytes that are no FIT file ("Hello").
  qv_invoke_test(import_garmin_fit_data_not_fit 1 "" "parser error: 'header size' at position: 0x0" ""
    import_garmin_fit_data [=[{"dataBase64":"SGVsbG8="}]=])

  include(${CMAKE_CURRENT_LIST_DIR}/calculators.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/planner_tools.cmake)

  # The shared plan fixtures: whole answers, stable byte for byte, against a
  # readable digest kept beside each request.
  foreach(fixture IN ITEMS plan_air_no_stop plan_trimix_two_deco plan_ccr_bailout)
    add_test(NAME cli.${fixture}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/plan_fixtures.py ${QV_INVOKE_PROGRAM} ${fixture}.json)
  endforeach()
  foreach(case IN ITEMS ccr_thalmann_xvalhe9023 ccr_thalmann_xvalhe8040 ccr_thalmann_vval79
                        plan_limit_holds_for_switch_depths)
    add_test(NAME cli.plan_${case}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/plan_checks.py ${QV_INVOKE_PROGRAM} ${case})
  endforeach()
endif()
