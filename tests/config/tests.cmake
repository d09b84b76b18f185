# test_config also gets a bundle made from the stand-in front end, whatever
# the library embeds, so the round trip through the generator is always tested
# against known files. It tells the tests which directory the embedded bundle
# came from, to compare that one too.
if(NOT TARGET test_config)
  return()
endif()

set(qv_fixture_bundle "${CMAKE_BINARY_DIR}/generated/config/fixture_asset_bundle.cpp")
file(GLOB_RECURSE qv_fixture_files CONFIGURE_DEPENDS "${QV_ASSET_FIXTURE_DIR}/*")
qv_generate_asset_bundle(${qv_fixture_bundle} ${QV_ASSET_FIXTURE_DIR} fixture_asset_bundle "${qv_fixture_files}")
target_sources(test_config PRIVATE ${qv_fixture_bundle})
