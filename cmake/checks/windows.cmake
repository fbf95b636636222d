# The reader of Windows DLLs that the Windows check (mk/windows.mk) runs on the
# cross-compiled plugin: it prints the exports and the version resource straight from the
# file. It runs on the build machine, so it is built with the Linux build's tests.
if(NOT WIN32)
  add_executable(veltrane_pe_info ${PROJECT_SOURCE_DIR}/tests/windows/pe_info.cpp)

  # A reader that finds a version in any file would make the Windows check worthless.
  add_test(NAME PeInfoRejectsAFileThatIsNotAWindowsImage COMMAND veltrane_pe_info $<TARGET_FILE:Veltrane>)
  set_tests_properties(PeInfoRejectsAFileThatIsNotAWindowsImage PROPERTIES
    PASS_REGULAR_EXPRESSION "no MZ header" FAIL_REGULAR_EXPRESSION "machine ")
endif()
