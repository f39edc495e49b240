# tests of the main window
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(hv_window_tests
  ${CMAKE_CURRENT_LIST_DIR}/WindowTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowReport_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowRun_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowRestore_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowLayout_test.cpp
)
target_link_libraries(hv_window_tests PRIVATE hvwindow hvtestsupport Qt6::Test GTest::gtest)
target_compile_definitions(hv_window_tests PRIVATE HV_LAYOUT_FILE="${CMAKE_SOURCE_DIR}/resources/hvsavegameUnit1.ui")
# The warning's preview is held against the driver's dry run on the same tree.
target_compile_definitions(hv_window_tests PRIVATE HVSAVE_BINARY="$<TARGET_FILE:hvsave>")
add_dependencies(hv_window_tests hvsave)
hv_add_guarded_test(window 900 $<TARGET_FILE:hv_window_tests>)
set_tests_properties(window PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# Not a test: shows the window on a display and saves screenshots for a person to look at
# (scripts/screenshot-window.sh).
add_executable(hv_window_screenshots ${CMAKE_CURRENT_LIST_DIR}/WindowScreenshots.cpp)
target_link_libraries(hv_window_screenshots PRIVATE hvwindow hvtestsupport Qt6::Test GTest::gtest)

# The window's placement with a window manager's frame, on a virtual display.
hv_add_guarded_test(window-frame 600 bash ${CMAKE_CURRENT_LIST_DIR}/under-window-manager.sh $<TARGET_FILE:hv_window_tests>
                    --gtest_filter=MainWindow.PlacedAtTheCentreOnceAndThenLeftWhereTheUserPutsIt)
set_tests_properties(window-frame PROPERTIES SKIP_RETURN_CODE 77)
