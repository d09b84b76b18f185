# The calculators and consumption commands end to end through qv-invoke.
# Included from tests.cmake (qv_invoke_test is defined there).

# Whole answers where every number is exact or written exactly, and the
# rejection texts.
qv_invoke_test(consumption_turn_pressure_plan 0
  [=[{"gasToSwitchBar":50.0,"limitedBy":"plan","outboundAllowanceBar":66.66666666666667,"reserveBar":66.66666666666666,"turnPressureBar":150.0}]=]
  "" "" consumption_turn_pressure
  [=[{"outboundSegments":[[0,0,30]],"tank":[12,200],"config":{"sacLPerMin":20,"surfacePressureBar":1,"waterType":"fresh"},"reserveFraction":0.3333333333333333}]=])
qv_invoke_test(consumption_arguments_from_stdin 0
  [=[{"deficitBar":null,"deficitL":null,"pressureConsumedBar":50.0,"remainingBar":150.0,"remainingFraction":0.75,"volumeConsumedL":600.0}]=]
  "" [=[{"segments":[[0,0,30]],"tank":[12,200],"config":[20,1,"fresh"]}]=] consumption_calculate)
qv_invoke_test(consumption_argument_error 1 ""
  [=[invalid args `reserveFraction` for command `consumption_max_time`: invalid type: string "0.5", expected f64]=]
  "" consumption_max_time [=[{"segments":[],"tank":[12,200],"config":[20,1,"salt"],"reserveFraction":"0.5"}]=])
qv_invoke_test(oxygen_exposure_below_half_bar 0
  [=[{"cnsPercent":0.0,"otu":0.0,"singleExposureLimitMin":null,"otuLimitMin":null,"cnsStatus":"ok","otuStatus":"ok","cnsAdvisoryPercent":80.0,"cnsLimitPercent":100.0,"otuAdvisory":200.0,"otuLimit":300.0}]=]
  "" "" tools_oxygen_exposure [=[{"input":{"ppo2Bar":0.5,"durationMin":90}}]=])
qv_invoke_test(oxygen_exposure_above_3_bar 1 ""
  "ppO2 must be a number greater than 0 and at most 3.0 bar." "" tools_oxygen_exposure [=[{"input":[3.01,10]}]=])
qv_invoke_test(oxygen_exposure_zero_bar 1 ""
  "ppO2 must be a number greater than 0 and at most 3.0 bar." "" tools_oxygen_exposure [=[{"input":[0,10]}]=])
qv_invoke_test(minimum_gas_validation 1 ""
  "Depth must be deeper than the target depth." "" tools_minimum_gas [=[{"input":[10,10,10,1,1,1,10,0,10,1,"salt"]}]=])

# The worked examples with computed numbers, checked member by member
# (calculators.py holds the arguments and the expected values).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(case IN ITEMS
    consumption_calculate consumption_tank_size_zero consumption_turn_pressure_gas
    oxygen_1_4_bar_45_min oxygen_1_55_bar oxygen_cns_exactly_80_is_ok oxygen_cns_exactly_100_is_warning
    rmv_sea_level rmv_2000_m minimum_gas_sea_level minimum_gas_1500_m
    adherence_empty_lists adherence_3_m_off_is_within_plan adherence_3_01_m_off_is_not adherence_descent_late
    adherence_short_stop adherence_19_samples_no_sawtooth adherence_20_samples_sawtooth)
  add_test(NAME cli.calculators.${case}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/calculators.py ${QV_INVOKE_PROGRAM} ${case})
endforeach()
