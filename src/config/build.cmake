# The asset bundle: the built front end compiled into the config library.
#
# The front end is built by `npm --prefix web run build` into web/dist (the
# Makefile does that, on a fresh clone while the core compiles). When web/dist
# holds files, they are the bundle; when it does not (a clone without a
# front-end build), the small stand-in front end under tests/data/asset-fixture
# is embedded instead, so the core library and its tests build either way. A
# web/dist that holds files but no index.html fails the build rather than
# quietly shipping the stand-in.
#
# The choice is made when the bundle is generated, not when CMake configures:
# the generator writes a dependency file naming every file and folder it read,
# so a front-end build that writes web/dist re-runs the generator alone.
# Globbing web/dist here made every build after a front-end build re-run CMake
# (and print "GLOB mismatch").

set(QV_WEB_DIST "${CMAKE_SOURCE_DIR}/web/dist" CACHE PATH "Built front end that becomes the asset bundle")
set(QV_ASSET_FIXTURE_DIR "${CMAKE_SOURCE_DIR}/tests/data/asset-fixture")

add_executable(make_asset_bundle
  ${CMAKE_SOURCE_DIR}/src/config/bundle_tool/make_asset_bundle.cpp
  ${CMAKE_SOURCE_DIR}/src/config/siphash.cpp)
target_include_directories(make_asset_bundle PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(make_asset_bundle PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM Threads::Threads)
if(QV_SANITIZE)
  # A build tool, not the core: instrumented and unoptimised it took 47 s of
  # every sanitizer build to bundle the front end, where the optimised one
  # takes 6 s. Its output is what the core's tests check.
  target_compile_options(make_asset_bundle PRIVATE -O2 -fno-sanitize=all)
  target_link_options(make_asset_bundle PRIVATE -fno-sanitize=all)
endif()

# Generates `output` (C++ source defining quorvane::config::<function>()) from
# the files of `input_dir`, re-run whenever one of `files` changes.
function(qv_generate_asset_bundle output input_dir function files)
  add_custom_command(
    OUTPUT ${output}
    COMMAND make_asset_bundle --input ${input_dir} --output ${output} --function ${function}
    DEPENDS make_asset_bundle ${files}
    COMMENT "Bundling the front end from ${input_dir}"
    VERBATIM)
endfunction()

# The bundle is a library of its own, linked only by what serves the front
# end (the desktop app and the tests of the bundle): a source generated inside
# the config library would hold every object of the core back until the front
# end is built, where `make run` compiles the core while npm installs the
# packages and builds the front end.
set(qv_embedded_bundle "${CMAKE_BINARY_DIR}/generated/config/embedded_asset_bundle.cpp")
add_custom_command(
  OUTPUT ${qv_embedded_bundle}
  COMMAND make_asset_bundle --input ${QV_WEB_DIST} --fallback ${QV_ASSET_FIXTURE_DIR}
          --output ${qv_embedded_bundle} --function embedded_asset_bundle --depfile ${qv_embedded_bundle}.d
  DEPENDS make_asset_bundle
  DEPFILE ${qv_embedded_bundle}.d
  COMMENT "Bundling the front end"
  VERBATIM)
add_library(qv_asset_bundle STATIC ${qv_embedded_bundle})
target_link_libraries(qv_asset_bundle PUBLIC qv_config)
