# Tar archives that carry updates are read with libarchive.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(qv_update PUBLIC PkgConfig::LIBARCHIVE)
