// Folders the tests and benchmarks read their data from. Their values live in
// one small generated source file (qv_test_paths.cpp.in), not in a header or
// on compiler command lines: an absolute path differs in each clone, and in a
// header it would make every file that includes it miss the compiler cache.
#pragma once

namespace qv_test_paths {
extern const char* const source_dir;
extern const char* const web_dist_dir;
extern const char* const asset_fixture_dir;
}  // namespace qv_test_paths

#define QV_SOURCE_DIR (::qv_test_paths::source_dir)
#define QV_WEB_DIST_DIR (::qv_test_paths::web_dist_dir)
#define QV_ASSET_FIXTURE_DIR (::qv_test_paths::asset_fixture_dir)
