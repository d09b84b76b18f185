# The gas commands end to end through qv-invoke: the answers as the front end
# receives them, byte for byte, and the argument errors it is shown.
if(TARGET qv-invoke AND EXISTS ${CMAKE_SOURCE_DIR}/tests/cli/expect.sh)
  function(qv_gas_test name code out err)
    add_test(NAME gas.qv_invoke.${name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/expect.sh "${code}" "${out}" "${err}" "" ${QV_INVOKE_PROGRAM} ${ARGN})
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

# Mix limits, diluent check, optimal mix and blending through qv-invoke.
if(TARGET qv-invoke AND EXISTS ${CMAKE_SOURCE_DIR}/tests/cli/expect.sh)
  function(qv_gas_tool_test name code out err)
    add_test(NAME gas.qv_invoke.${name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/expect.sh "${code}" "${out}" "${err}" "" ${QV_INVOKE_PROGRAM} ${ARGN})
  endfunction()

  # Narcotic and density limits tie at 30 m; the tie goes to narcosis.
  qv_gas_tool_test(mix_limits_air 0
    [=[{"modM":56.0,"modAboveSurface":false,"endLimitM":30.0,"densityLimitM":30.0,"minDepthM":0.0,"maxDepthM":30.0,"limitedBy":"narcosis"}]=] ""
    tools_mix_limits [=[{"input":{"gas":{"o2Percent":21,"hePercent":0},"maxPpo2":1.4,"maxEndM":30,"maxDensityGl":5.2,"waterType":"salt"}}]=])
  qv_gas_tool_test(mix_limits_trimix 0
    [=[{"modM":56.0,"modAboveSurface":false,"endLimitM":51.5,"densityLimitM":46.5,"minDepthM":0.0,"maxDepthM":46.5,"limitedBy":"density"}]=] ""
    tools_mix_limits [=[{"input":{"gas":{"o2Percent":21,"hePercent":35},"maxPpo2":1.4,"maxEndM":30,"maxDensityGl":5.2,"waterType":"salt"}}]=])
  qv_gas_tool_test(mix_limits_hypoxic 0
    [=[{"modM":129.0,"modAboveSurface":false,"endLimitM":123.5,"densityLimitM":89.5,"minDepthM":5.9,"maxDepthM":89.5,"limitedBy":"density"}]=] ""
    tools_mix_limits [=[{"input":{"gas":{"o2Percent":10,"hePercent":70},"maxPpo2":1.4,"maxEndM":30,"maxDensityGl":5.2,"waterType":"salt"}}]=])
  qv_gas_tool_test(mix_limits_oxygen_array_form 0
    [=[{"modM":5.0,"modAboveSurface":false,"endLimitM":30.0,"densityLimitM":33.0,"minDepthM":0.0,"maxDepthM":5.0,"limitedBy":"ppo2"}]=] ""
    tools_mix_limits [=[{"input":[[100,0],1.6,30,6.2,"salt"]}]=])
  qv_gas_tool_test(mix_limits_never_breathable 1 "" "This mix never carries enough oxygen to breathe."
    tools_mix_limits [=[{"input":{"gas":{"o2Percent":0.05,"hePercent":0},"maxPpo2":1.4,"maxEndM":30,"maxDensityGl":5.2,"waterType":"salt"}}]=])
  qv_gas_tool_test(mix_limits_needs_water_type 1 ""
    [=[invalid args `input` for command `tools_mix_limits`: missing field `waterType`]=]
    tools_mix_limits [=[{"input":{"gas":[21,0],"maxPpo2":1.4,"maxEndM":30,"maxDensityGl":5.2}}]=])

  qv_gas_tool_test(diluent_air_at_50m 0
    [=[{"flushPpo2Bar":1.26822320625,"surfacePpo2Bar":0.21278249999999999,"hypoxicAtSurface":false,"minBreathableDepthM":0.0,"flushLimitDepthM":65.0,"flushLimitBar":1.6,"loopAdvisoryBar":1.1,"endM":50.0,"densityGl":7.777227833375,"flushStatus":"warning","warnings":[{"severity":"Error","message":"No helium past 40 m as a diluent: add helium for this depth.","code":"mixHeliumFreeTooDeep"},{"severity":"Warning","message":"Too dense at this depth, past the 6.2 g/L limit. Adding helium is highly recommended.","code":"mixDensityAboveLimit"},{"severity":"Warning","message":"More narcotic than the 30 m you have set as your limit","code":"mixEadAboveAdvisory"}]}]=] ""
    tools_diluent_check [=[{"input":{"gas":{"o2Percent":21,"hePercent":0},"depthM":50,"setpointBar":1.3,"waterType":"salt"}}]=])
  qv_gas_tool_test(diluent_at_300m 0
    [=[{"flushPpo2Bar":6.545426737499999,"surfacePpo2Bar":0.21278249999999999,"hypoxicAtSurface":false,"minBreathableDepthM":0.0,"flushLimitDepthM":65.0,"flushLimitBar":1.6,"loopAdvisoryBar":1.1,"endM":300.0,"densityGl":40.139050250249994,"flushStatus":"error","warnings":[{"severity":"Error","message":"Oxygen pressure past the 1.6 bar ceiling at this depth","code":"mixPpo2AboveAbsolute"},{"severity":"Error","message":"Past its oxygen limit at 300 m: this mix is safe only to 65 m","code":"mixModShallowerThanDepth"},{"severity":"Error","message":"No helium past 40 m as a diluent: add helium for this depth.","code":"mixHeliumFreeTooDeep"},{"severity":"Warning","message":"Too dense at this depth, past the 6.2 g/L limit. Adding helium is highly recommended.","code":"mixDensityAboveLimit"},{"severity":"Warning","message":"More narcotic than the 30 m you have set as your limit","code":"mixEadAboveAdvisory"}]}]=] ""
    tools_diluent_check [=[{"input":[[21,0],300,1.3,"salt"]}]=])
  qv_gas_tool_test(diluent_past_300m 1 "" "Depth must be between 0 and 300 m."
    tools_diluent_check [=[{"input":[[21,0],300.5,1.3,"salt"]}]=])

  qv_gas_tool_test(optimal_mix_40m 0
    [=[{"o2Percent":27.0,"hePercent":0.0,"n2Percent":73.0,"densityGl":6.537121882899999,"eadM":36.2,"densityLimited":false,"densityStatus":"warning","narcosisStatus":"warning"}]=] ""
    compute_optimal_mix [=[{"input":{"targetDepthM":40,"maxPpo2":1.4}}]=])
  qv_gas_tool_test(optimal_mix_ead_limit 0
    [=[{"o2Percent":27.0,"hePercent":10.0,"n2Percent":63.0,"densityGl":5.9984863974,"eadM":29.9,"densityLimited":false,"densityStatus":"warning","narcosisStatus":"ok"}]=] ""
    compute_optimal_mix [=[{"input":{"targetDepthM":40,"maxPpo2":1.4,"maxEadM":30}}]=])
  qv_gas_tool_test(optimal_mix_density_limit 0
    [=[{"o2Percent":27.0,"hePercent":25.0,"n2Percent":48.0,"densityGl":5.19053316915,"eadM":20.4,"densityLimited":true,"densityStatus":"ok","narcosisStatus":"ok"}]=] ""
    compute_optimal_mix [=[{"input":{"targetDepthM":40,"maxPpo2":1.4,"maxDensityGl":5.2,"waterType":null}}]=])
  qv_gas_tool_test(optimal_mix_surface 0
    [=[{"o2Percent":100.0,"hePercent":0.0,"n2Percent":0.0,"densityGl":1.4489474999999998,"eadM":0.0,"densityLimited":false,"densityStatus":"ok","narcosisStatus":"ok"}]=] ""
    compute_optimal_mix [=[{"input":{"targetDepthM":0,"maxPpo2":1.4}}]=])
  # Depths past the gas tools' envelope are held to it: the answer stays a
  # finite mix, not a failed command or a negative density.
  qv_gas_tool_test(optimal_mix_depth_1e308 0
    [=[{"o2Percent":1.0,"hePercent":0.0,"n2Percent":99.0,"densityGl":12584.1319681,"eadM":125319.1,"densityLimited":false,"densityStatus":"warning","narcosisStatus":"warning"}]=] ""
    compute_optimal_mix [=[{"input":{"targetDepthM":1e308,"maxPpo2":1.4}}]=])
  qv_gas_tool_test(optimal_mix_depth_minus_1e308 0
    [=[{"o2Percent":100.0,"hePercent":0.0,"n2Percent":0.0,"densityGl":1.4489474999999998,"eadM":0.0,"densityLimited":false,"densityStatus":"ok","narcosisStatus":"ok"}]=] ""
    compute_optimal_mix [=[{"input":{"targetDepthM":-1e308,"maxPpo2":1.4}}]=])

  # The plain fill carries none of the optional members; the array form reads the same.
  set(air_to_ean32 [=[{"steps":[{"number":1,"action":"Add Oxygen","amountBar":28.0,"afterO2Percent":49.26016260162602,"afterHePercent":0.0,"afterPressureBar":77.84810126582279,"instruction":"Add 28 bar of oxygen. Tank pressure → 78 bar"},{"number":2,"action":"Add Air","amountBar":122.0,"afterO2Percent":32.0,"afterHePercent":0.0,"afterPressureBar":200.0,"instruction":"Fill with air to 200 bar. Add 122 bar"}],"finalO2Percent":32.0,"finalHePercent":0.0,"finalN2Percent":68.0,"finalPressureBar":200.0,"isValid":true}]=])
  qv_gas_tool_test(blend_air_to_ean32 0 "${air_to_ean32}" ""
    calculate_gas_blend [=[{"input":{"current":{"o2Percent":21,"hePercent":0,"pressureBar":50},"target":{"o2Percent":32,"hePercent":0},"targetPressureBar":200}}]=])
  qv_gas_tool_test(blend_array_form 0 "${air_to_ean32}" ""
    calculate_gas_blend [=[{"input":[[21,0,50],[32,0],200]}]=])
  qv_gas_tool_test(blend_empty_to_trimix 0
    [=[{"steps":[{"number":1,"action":"Add Oxygen","amountBar":19.0,"afterO2Percent":100.0,"afterHePercent":0.0,"afterPressureBar":18.60759493670886,"instruction":"Add 19 bar of oxygen. Tank pressure → 19 bar"},{"number":2,"action":"Add Helium","amountBar":70.0,"afterO2Percent":21.0,"afterHePercent":78.99999999999999,"afterPressureBar":88.60759493670886,"instruction":"Add 70 bar of helium. Tank pressure → 89 bar"},{"number":3,"action":"Add Air","amountBar":111.0,"afterO2Percent":21.0,"afterHePercent":35.0,"afterPressureBar":200.0,"instruction":"Fill with air to 200 bar. Add 111 bar"}],"finalO2Percent":21.0,"finalHePercent":35.0,"finalN2Percent":44.0,"finalPressureBar":200.0,"isValid":true}]=] ""
    calculate_gas_blend [=[{"input":{"current":{"o2Percent":21,"hePercent":0,"pressureBar":0},"target":{"o2Percent":21,"hePercent":35},"targetPressureBar":200}}]=])
  # The exact bleed pressure is a hair under 100 bar; the text says 100.
  qv_gas_tool_test(blend_bleed_down 0
    [=[{"steps":[],"finalO2Percent":32.0,"finalHePercent":0.0,"finalN2Percent":68.0,"finalPressureBar":99.99999999999999,"isValid":false,"warnings":[{"severity":"Error","message":"Bleed the cylinder from 150 bar down to 100 bar first: it already holds more of one gas than this mix allows","code":"blendRequiresBleedDown"}],"bleedToBar":99.99999999999999}]=] ""
    calculate_gas_blend [=[{"input":{"current":{"o2Percent":32,"hePercent":0,"pressureBar":150},"target":{"o2Percent":32,"hePercent":0},"targetPressureBar":100}}]=])
  # Oxygen reached from two cylinders; the air runs 30.538 bar short.
  qv_gas_tool_test(blend_decanting 0
    [=[{"steps":[{"number":1,"action":"Add Oxygen","amountBar":28.0,"afterO2Percent":49.26016260162602,"afterHePercent":0.0,"afterPressureBar":77.84810126582279,"instruction":"Add 28 bar of oxygen. Tank pressure → 78 bar","decant":{"gas":"Oxygen","achievable":true,"achievedPressureBar":77.84810126582279,"shortfallBar":0.0,"stages":[{"sourceIndex":1,"sourceSizeL":10.0,"sourceStartBar":60.0,"sourceAfterBar":54.54545454545455,"transferredBar":4.545454545454547,"transferredVolumeL":54.54545454545456,"targetAfterBar":54.54545454545455},{"sourceIndex":0,"sourceSizeL":50.0,"sourceStartBar":120.0,"sourceAfterBar":114.40736478711162,"transferredBar":23.302646720368244,"transferredVolumeL":279.63176064441893,"targetAfterBar":77.84810126582279}]}},{"number":2,"action":"Add Air","amountBar":122.0,"afterO2Percent":32.0,"afterHePercent":0.0,"afterPressureBar":200.0,"instruction":"Fill with air to 200 bar. Add 122 bar","decant":{"gas":"TopUp","achievable":false,"achievedPressureBar":169.46202531645568,"shortfallBar":30.53797468354432,"stages":[{"sourceIndex":0,"sourceSizeL":12.0,"sourceStartBar":200.0,"sourceAfterBar":138.9240506329114,"transferredBar":61.0759493670886,"transferredVolumeL":732.9113924050632,"targetAfterBar":138.9240506329114},{"sourceIndex":1,"sourceSizeL":12.0,"sourceStartBar":200.0,"sourceAfterBar":169.4620253164557,"transferredBar":30.53797468354429,"transferredVolumeL":366.4556962025315,"targetAfterBar":169.46202531645568}]}}],"finalO2Percent":32.0,"finalHePercent":0.0,"finalN2Percent":68.0,"finalPressureBar":200.0,"isValid":true,"supplyReport":{"achievable":false,"remaining":[{"gas":"Oxygen","sourceIndex":0,"sizeL":50.0,"startPressureBar":120.0,"remainingPressureBar":114.40736478711162,"deliveredVolumeL":279.63176064441893},{"gas":"Oxygen","sourceIndex":1,"sizeL":10.0,"startPressureBar":60.0,"remainingPressureBar":54.54545454545455,"deliveredVolumeL":54.54545454545456},{"gas":"TopUp","sourceIndex":0,"sizeL":12.0,"startPressureBar":200.0,"remainingPressureBar":138.9240506329114,"deliveredVolumeL":732.9113924050632},{"gas":"TopUp","sourceIndex":1,"sizeL":12.0,"startPressureBar":200.0,"remainingPressureBar":169.4620253164557,"deliveredVolumeL":366.4556962025315}],"warnings":[]}}]=] ""
    calculate_gas_blend [=[{"input":{"current":{"o2Percent":21,"hePercent":0,"pressureBar":50},"target":{"o2Percent":32,"hePercent":0},"targetPressureBar":200,"supply":{"targetSizeL":12,"oxygenSources":[{"sizeL":50,"pressureBar":120},{"sizeL":10,"pressureBar":60}],"topUpSources":[{"sizeL":12,"pressureBar":200},{"sizeL":12,"pressureBar":200}]}}}]=])
  qv_gas_tool_test(blend_bad_sources 0
    [=[{"steps":[{"number":1,"action":"Add Oxygen","amountBar":28.0,"afterO2Percent":49.26016260162602,"afterHePercent":0.0,"afterPressureBar":77.84810126582279,"instruction":"Add 28 bar of oxygen. Tank pressure → 78 bar"},{"number":2,"action":"Add Air","amountBar":122.0,"afterO2Percent":32.0,"afterHePercent":0.0,"afterPressureBar":200.0,"instruction":"Fill with air to 200 bar. Add 122 bar"}],"finalO2Percent":32.0,"finalHePercent":0.0,"finalN2Percent":68.0,"finalPressureBar":200.0,"isValid":true,"supplyReport":{"achievable":false,"remaining":[],"warnings":[{"severity":"Error","message":"Oxygen source 1: cylinder size must be a positive number of litres","code":"supplySourceSizeInvalid"},{"severity":"Error","message":"Oxygen source 2: pressure must be a non-negative number of bar","code":"supplySourcePressureInvalid"}]}}]=] ""
    calculate_gas_blend [=[{"input":{"current":[21,0,50],"target":[32,0],"targetPressureBar":200,"supply":{"targetSizeL":12,"oxygenSources":[{"sizeL":0,"pressureBar":120},{"sizeL":10,"pressureBar":-1}]}}}]=])
  qv_gas_tool_test(blend_needs_target_pressure 1 ""
    [=[invalid args `input` for command `calculate_gas_blend`: missing field `targetPressureBar`]=]
    calculate_gas_blend [=[{"input":{"current":[21,0,50],"target":[32,0],"cylinderSizeL":null}}]=])
endif()
