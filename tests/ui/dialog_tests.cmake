# tests of the folder browse dialog (the temporary-tree helper is compiled in, so these
# tests build without the engine)
add_executable(hv_dialog_tests
  ${CMAKE_CURRENT_LIST_DIR}/DirBrowseDialog_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/posix/temptree.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/temptree.cpp
)
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(hv_dialog_tests PRIVATE hvdialog Qt6::Test GTest::gtest)
hv_add_guarded_test(dialog 900 $<TARGET_FILE:hv_dialog_tests>)
set_tests_properties(dialog PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
