# The asset bundle: the built front end compiled into the config library.
#
# The front end is built by `npm --prefix web run build` into web/dist before
# the native build (the Makefile does that). When web/dist holds files, they
# are the bundle; when it does not (a clone without a front-end build, or
# before the front end existed), the small stand-in front end under
# tests/data/asset-fixture is embedded instead, so the core library and its
# tests build either way. A web/dist that holds files but no index.html fails
# the build rather than quietly shipping the stand-in.
#
# Both file lists are globbed with CONFIGURE_DEPENDS: a file appearing in or
# leaving web/dist re-runs CMake (which may switch the source), and a changed
# file re-runs the generator through the custom command's dependencies.

set(QV_WEB_DIST "${CMAKE_SOURCE_DIR}/web/dist" CACHE PATH "Built front end that becomes the asset bundle")
set(QV_ASSET_FIXTURE_DIR "${CMAKE_SOURCE_DIR}/tests/data/asset-fixture")

file(GLOB_RECURSE qv_web_dist_files CONFIGURE_DEPENDS "${QV_WEB_DIST}/*")
if(qv_web_dist_files)
  set(QV_ASSET_SOURCE_DIR "${QV_WEB_DIST}")
  set(qv_asset_files ${qv_web_dist_files})
else()
  message(WARNING "No built front end in ${QV_WEB_DIST}; embedding the stand-in front end "
                  "from ${QV_ASSET_FIXTURE_DIR}. Run `npm --prefix web run build` for the real one.")
  set(QV_ASSET_SOURCE_DIR "${QV_ASSET_FIXTURE_DIR}")
  file(GLOB_RECURSE qv_asset_files CONFIGURE_DEPENDS "${QV_ASSET_FIXTURE_DIR}/*")
endif()

add_executable(make_asset_bundle
  ${CMAKE_SOURCE_DIR}/src/config/bundle_tool/make_asset_bundle.cpp
  ${CMAKE_SOURCE_DIR}/src/config/siphash.cpp)
target_include_directories(make_asset_bundle PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(make_asset_bundle PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM Threads::Threads)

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
qv_generate_asset_bundle(${qv_embedded_bundle} ${QV_ASSET_SOURCE_DIR} embedded_asset_bundle "${qv_asset_files}")
add_library(qv_asset_bundle STATIC ${qv_embedded_bundle})
target_link_libraries(qv_asset_bundle PUBLIC qv_config)
