# The gas commands end to end through qv-invoke: the answers as the front end
# receives them, byte for byte, and the argument errors it is shown.
if(TARGET qv-invoke AND EXISTS ${CMAKE_SOURCE_DIR}/tests/cli/expect.sh)
  function(qv_gas_test name code out err)
    add_test(NAME gas.qv_invoke.${name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/expect.sh "${code}" "${out}" "${err}" "" $<TARGET_FILE:qv-invoke> ${ARGN})
  endfunction()

  # The eleven settings with default values, without eadToleranceM and minDepthM.
  set(icd_settings [=["checkN2FractionIncrease":true,"maxN2FractionIncrease":20,"checkHeFractionDecrease":true,"maxHeFractionDecrease":15,"checkPpn2Increase":true,"maxPpn2Increase":0.5,"checkPpheDecrease":true,"maxPpheDecrease":0.5,"checkCeilingSwitch":true,"checkEadConsistency":true]=])

  qv_gas_test(air_at_30m 0
    [=[{"ppo2":0.84604692375,"eadM":30.0,"endM":30.0,"densityGl":5.188282040025,"modM":56.0,"modAboveSurface":false,"densityAdvisoryGl":5.2,"densityLimitGl":6.2,"narcosisAdvisoryM":30.0,"ppo2LimitBar":1.6,"ppo2FloorBar":0.16,"minDepthM":0.0,"ppo2Status":"ok","modStatus":"ok","densityStatus":"ok","narcosisStatus":"ok","warnings":[]}]=]
    "" analyze_gas [=[{"input":{"mix":{"o2Percent":21,"hePercent":0},"depthM":30,"maxPpo2":1.4}}]=])

  qv_gas_test(nitrox32_at_40m 0
    [=[{"ppo2":1.6108724799999998,"eadM":33.1,"endM":40.0,"densityGl":6.5824276714,"modM":33.0,"modAboveSurface":false,"densityAdvisoryGl":5.2,"densityLimitGl":6.2,"narcosisAdvisoryM":30.0,"ppo2LimitBar":1.6,"ppo2FloorBar":0.16,"minDepthM":0.0,"ppo2Status":"error","modStatus":"error","densityStatus":"warning","narcosisStatus":"warning","warnings":[{"severity":"Error","message":"Oxygen pressure past the 1.6 bar ceiling at this depth","code":"mixPpo2AboveAbsolute"},{"severity":"Error","message":"Past its oxygen limit at 40 m: this mix is safe only to 33 m","code":"mixModShallowerThanDepth"},{"severity":"Warning","message":"Too dense at this depth, past the 6.2 g/L limit. Adding helium is highly recommended.","code":"mixDensityAboveLimit"},{"severity":"Warning","message":"More narcotic than the 30 m you have set as your limit","code":"mixEadAboveAdvisory"}]}]=]
    "" analyze_gas [=[{"input":{"mix":{"o2Percent":32,"hePercent":0},"depthM":40,"maxPpo2":1.4}}]=])

  qv_gas_test(hypoxic_trimix_at_surface 0
    [=[{"ppo2":0.101325,"eadM":0.0,"endM":0.0,"densityGl":0.52587675,"modM":129.0,"modAboveSurface":false,"densityAdvisoryGl":5.2,"densityLimitGl":6.2,"narcosisAdvisoryM":30.0,"ppo2LimitBar":1.6,"ppo2FloorBar":0.16,"minDepthM":5.9,"ppo2Status":"error","modStatus":"ok","densityStatus":"ok","narcosisStatus":"ok","warnings":[{"severity":"Error","message":"Not enough oxygen to breathe here: ppO₂ 0.10 bar is below the 0.16 bar floor. Breathable from 5.9 m","code":"mixHypoxic"}]}]=]
    "" analyze_gas [=[{"input":[[10,70],0,1.4]}]=])

  qv_gas_test(helium_free_past_55m 0
    [=[{"ppo2":1.394876091,"eadM":55.7,"endM":55.8,"densityGl":8.525482668192,"modM":56.0,"modAboveSurface":false,"densityAdvisoryGl":5.2,"densityLimitGl":6.2,"narcosisAdvisoryM":30.0,"ppo2LimitBar":1.6,"ppo2FloorBar":0.16,"minDepthM":0.0,"ppo2Status":"ok","modStatus":"ok","densityStatus":"warning","narcosisStatus":"warning","warnings":[{"severity":"Error","message":"No helium past 55 m on open circuit: add helium for this depth.","code":"mixHeliumFreeTooDeep"},{"severity":"Warning","message":"Too dense at this depth, past the 6.2 g/L limit. Adding helium is highly recommended.","code":"mixDensityAboveLimit"},{"severity":"Warning","message":"More narcotic than the 30 m you have set as your limit","code":"mixEadAboveAdvisory"}]}]=]
    "" analyze_gas [=[{"input":{"mix":[21,0.4],"depthM":56,"maxPpo2":1.4}}]=])

  qv_gas_test(temperature_warning_last 0
    [=[{"ppo2":1.6108724799999998,"eadM":33.1,"endM":40.0,"densityGl":6.5824276714,"modM":33.0,"modAboveSurface":false,"densityAdvisoryGl":5.2,"densityLimitGl":6.2,"narcosisAdvisoryM":30.0,"ppo2LimitBar":1.6,"ppo2FloorBar":0.16,"minDepthM":0.0,"ppo2Status":"error","modStatus":"error","densityStatus":"warning","narcosisStatus":"warning","warnings":[{"severity":"Error","message":"Oxygen pressure past the 1.6 bar ceiling at this depth","code":"mixPpo2AboveAbsolute"},{"severity":"Error","message":"Past its oxygen limit at 40 m: this mix is safe only to 33 m","code":"mixModShallowerThanDepth"},{"severity":"Warning","message":"Too dense at this depth, past the 6.2 g/L limit. Adding helium is highly recommended.","code":"mixDensityAboveLimit"},{"severity":"Warning","message":"More narcotic than the 30 m you have set as your limit","code":"mixEadAboveAdvisory"},{"severity":"Warning","message":"Density worked out at 0 °C: a gas temperature of 60 °C is outside -5 to 50 °C","code":"gasTemperatureOutOfRange"}]}]=]
    "" analyze_gas [=[{"input":{"mix":[32,0],"depthM":40,"maxPpo2":1.4,"gasTemperatureC":60}}]=])

  # Absent and null optional members give salt water at sea level; unknown members are ignored.
  qv_gas_test(optional_members_absent_or_null 0
    [=[{"ppo2":1.2892143600000001,"eadM":24.5,"endM":30.0,"densityGl":5.268052178549999,"modM":33.0,"modAboveSurface":false,"densityAdvisoryGl":5.2,"densityLimitGl":6.2,"narcosisAdvisoryM":30.0,"ppo2LimitBar":1.6,"ppo2FloorBar":0.16,"minDepthM":0.0,"ppo2Status":"ok","modStatus":"ok","densityStatus":"warning","narcosisStatus":"ok","warnings":[{"severity":"Warning","message":"Getting dense at this depth, past the 5.2 g/L advisory. Consider adding helium.","code":"mixDensityAboveAdvisory"}]}]=]
    "" analyze_gas [=[{"input":{"mix":{"o2Percent":32,"hePercent":0},"depthM":30,"maxPpo2":1.4,"waterType":null,"altitudeM":null,"note":"x"}}]=])

  qv_gas_test(water_type_is_lower_case 1 ""
    [=[invalid args `input` for command `analyze_gas`: unknown variant `Fresh`, expected one of `salt`, `fresh`, `en13319`]=]
    analyze_gas [=[{"input":{"mix":[21,0],"depthM":30,"maxPpo2":1.4,"waterType":"Fresh"}}]=])
  qv_gas_test(analysis_needs_max_ppo2 1 ""
    [=[invalid args `input` for command `analyze_gas`: missing field `maxPpo2`]=]
    analyze_gas [=[{"input":{"mix":[21,0],"depthM":30}}]=])
  qv_gas_test(mix_needs_helium 1 ""
    [=[invalid args `input` for command `analyze_gas`: missing field `hePercent`]=]
    analyze_gas [=[{"input":{"mix":{"o2Percent":32},"depthM":30,"maxPpo2":1.4}}]=])
  qv_gas_test(analysis_needs_input 1 ""
    [=[invalid args `input` for command `analyze_gas`: command analyze_gas missing required key input]=]
    analyze_gas "{}")

  qv_gas_test(icd_trimix_to_nitrox 0
    [=[{"safe":false,"violations":[{"kind":"heFractionDecreaseTooLarge","actualPct":45.0,"limitPct":15.0},{"kind":"ppHeDecreaseTooLarge","actualBar":1.4058591356249999,"limitBar":0.5},{"kind":"eadMismatch","fromEadM":4.5,"toEadM":9.6,"diffM":5.1}]}]=]
    "" icd_check_switch [=[{"input":{"fromGas":[18,45],"toGas":[50,0],"depthM":21}}]=])
  qv_gas_test(icd_switch_at_ceiling 0
    [=[{"safe":false,"violations":[{"kind":"heFractionDecreaseTooLarge","actualPct":45.0,"limitPct":15.0},{"kind":"ppHeDecreaseTooLarge","actualBar":1.4058591356249999,"limitBar":0.5},{"kind":"switchAtCeiling","ceilingM":21.0},{"kind":"eadMismatch","fromEadM":4.5,"toEadM":9.6,"diffM":5.1}]}]=]
    "" icd_check_switch [=[{"input":[[18,45],[50,0],21,21]}]=])
  qv_gas_test(icd_settings_as_array 0 [=[{"safe":true,"violations":[]}]=] ""
    icd_check_switch [=[{"input":[[32,0],[21,0],40,null],"config":[true,20,true,15,true,0.6,true,0.5,true,true,2]}]=])
  qv_gas_test(icd_settings_member_twice 1 ""
    [=[invalid args `config` for command `icd_check_switch`: duplicate field `eadToleranceM`]=]
    icd_check_switch "{\"input\":[[32,0],[21,0],40,null],\"config\":{${icd_settings},\"eadToleranceM\":2,\"eadToleranceM\":3}}")

  qv_gas_test(safe_switch_from_trimix 0 [=[{"o2Percent":16.0,"hePercent":84.0}]=] ""
    icd_find_safe_switch_gas [=[{"fromGas":[18,45],"depthM":21}]=])
  qv_gas_test(safe_switch_from_air 0 [=[{"o2Percent":34.0,"hePercent":0.0}]=] ""
    icd_find_safe_switch_gas [=[{"fromGas":{"o2Percent":21,"hePercent":0},"depthM":30,"ceilingM":null,"config":null}]=])
  qv_gas_test(safe_switch_deep 0 [=[{"o2Percent":16.0,"hePercent":6.0}]=] ""
    icd_find_safe_switch_gas [=[{"fromGas":[21,0],"depthM":100}]=])
  qv_gas_test(safe_switch_below_ceiling_is_null 0 "null" ""
    icd_find_safe_switch_gas [=[{"fromGas":[18,45],"depthM":21,"ceilingM":24}]=])
  qv_gas_test(safe_switch_min_depth_defaults 0 [=[{"o2Percent":34.0,"hePercent":0.0}]=] ""
    icd_find_safe_switch_gas "{\"fromGas\":[21,0],\"depthM\":30,\"config\":{${icd_settings},\"eadToleranceM\":2}}")
  qv_gas_test(safe_switch_needs_ead_tolerance 1 ""
    [=[invalid args `config` for command `icd_find_safe_switch_gas`: missing field `eadToleranceM`]=]
    icd_find_safe_switch_gas "{\"fromGas\":[21,0],\"depthM\":30,\"config\":{${icd_settings}}}")
  qv_gas_test(safe_switch_needs_depth 1 ""
    [=[invalid args `depthM` for command `icd_find_safe_switch_gas`: command icd_find_safe_switch_gas missing required key depthM]=]
    icd_find_safe_switch_gas [=[{"fromGas":[21,0]}]=])
endif()
