# The folder dialog's tests: the shell's real browser, driven by window messages (under
# Wine on a virtual desktop, or on Windows). Beside the other test executables, so the
# runner checks it like them.
add_executable(hv_windirbrowse_tests ${CMAKE_CURRENT_LIST_DIR}/DirBrowseDialog_test.cpp)
target_link_libraries(hv_windirbrowse_tests PRIVATE hvwindirbrowse hvtestsupport comctl32 gtest_main)
set_target_properties(hv_windirbrowse_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
include(${CMAKE_SOURCE_DIR}/tests/hangguard.cmake)
hv_add_guarded_test(windirbrowse 900 $<TARGET_FILE:hv_windirbrowse_tests>)
