# The update signing key is held outside the repository: a CTest entry fails
# when a tracked file holds a minisign secret key (after checking the scanner
# itself on made-up keys).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME update.scanner_finds_secret_keys
         COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/check-no-secret-keys --self-test)
add_test(NAME update.no_secret_key_in_tracked_files
         COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/check-no-secret-keys ${CMAKE_SOURCE_DIR})
set_tests_properties(update.no_secret_key_in_tracked_files PROPERTIES SKIP_RETURN_CODE 77)

# The minisign program (scripts/install-deps installs it) signs the files a
# test verifies, so our verification is checked against the signing tool.
find_program(QV_MINISIGN minisign)
target_compile_definitions(test_update PRIVATE QV_MINISIGN_PROGRAM="${QV_MINISIGN}")
