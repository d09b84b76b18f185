# The gas-set check and the calculators that plan dives, end to end through
# qv-invoke. Included from tests.cmake (qv_invoke_test is defined there).

set(qv_gas_set_config
  [=["config":{"algorithm":"Buhlmann","gfLow":0.3,"gfHigh":0.85,"ccrMode":false,"ccrSetpoints":[],"waterType":"Salt","altitudeM":0}]=])
set(qv_gas_set_ccr_config
  [=["config":{"algorithm":"Buhlmann","gfLow":0.3,"gfHigh":0.85,"ccrMode":true,"ccrSetpoints":[],"waterType":"Salt","altitudeM":0}]=])
set(qv_air_14 [=[{"o2Percent":21,"hePercent":0,"useType":"BottomGas","maxPpo2":1.4}]=])

qv_invoke_test(check_gas_set_air_reaches_40_m 0 "[]" "" "" check_gas_set
  "{\"input\":{\"levels\":[{\"depthM\":40,\"bottomTimeMin\":20}],\"gases\":[${qv_air_14}],${qv_gas_set_config}}}")
qv_invoke_test(check_gas_set_air_does_not_reach_60_m 0
  [=[[{"severity":"Error","message":"No gas can be breathed at the plan's maximum depth (60 m). Adjust your mixes or the depth.","timeMin":null,"code":"gasSetNoBreathableAtMaxDepth","scope":{"kind":"primary"}}]]=]
  "" "" check_gas_set
  "{\"input\":{\"levels\":[{\"depthM\":60,\"bottomTimeMin\":20}],\"gases\":[${qv_air_14}],${qv_gas_set_config}}}")
qv_invoke_test(check_gas_set_ccr_without_bailout 0
  [=[[{"severity":"Warning","message":"No open-circuit bailout reaches 30 m. Deliberate on a dual-rebreather dive; otherwise carry a bailout mix that reaches the bottom.","timeMin":null,"code":"gasSetNoBailoutAtMaxDepth","scope":{"kind":"primary"}}]]=]
  "" "" check_gas_set
  "{\"input\":{\"levels\":[{\"depthM\":30,\"bottomTimeMin\":20}],\"gases\":[{\"o2Percent\":21,\"hePercent\":0,\"useType\":\"CcrDiluent\"},{\"o2Percent\":100,\"hePercent\":0,\"useType\":\"CcrOxygen\"}],${qv_gas_set_ccr_config}}}")
qv_invoke_test(check_gas_set_undecodable_request 1 "" "missing field `config`" "" check_gas_set
  [=[{"input":{"levels":[],"gases":[]}}]=])

# The planning calculators: cases that compare answers with each other or
# with figures checked by hand (planner_tools.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(case IN ITEMS
    ndl_shallow_air ndl_stop_after_one_minute ndl_depth_limit ndl_air_30_m_gf_100 ndl_fresh_limit_ignores_previous
    repetitive_surface_interval repetitive_bottom_time repetitive_previous_reported_first)
  add_test(NAME cli.planner_tools.${case}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/planner_tools.py ${QV_INVOKE_PROGRAM} ${case})
endforeach()
