# The Windows test executables, cross-built and run under Wine (or on Windows). GoogleTest
# is built from the source tree that Debian's googletest package installs, with the same
# cross compiler, so no prebuilt Windows library is needed.
set(HV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree to build for Windows")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${HV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(${CMAKE_CURRENT_LIST_DIR}/hangguard.cmake)

# The helpers: the system's own calls in support/win32, the rest shared with Linux.
add_library(hvtestsupport STATIC
  support/win32/temptree.cpp
  support/win32/runprogram.cpp
  support/win32/systemnames.cpp
  support/win32/waitingsenders.cpp
  support/temptree.cpp
  support/recordingrun.cpp
  support/saveslots.cpp
  support/referencepass.cpp
)
target_include_directories(hvtestsupport PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(hvtestsupport PUBLIC hvengine gtest)

# The suites of the engine and the driver: those of every system, and those of Windows'
# own behaviours.
file(GLOB HV_ENGINE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/engine/*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/engine/win32/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/cli/*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/cli/win32/*_test.cpp)
add_executable(hv_engine_tests ${HV_ENGINE_TEST_SOURCES} support/temptree_test.cpp)
target_link_libraries(hv_engine_tests PRIVATE hvtestsupport hvsavedriver gtest_main)
# The driver's test runs build-win/hvsave.exe, found beside the tests' folder.
add_dependencies(hv_engine_tests hvsave)
# The comparison with the reference pass is the longest test by far (under Wine every file
# operation goes through the server): an entry of its own, so that its time cannot use up
# the others' and a report names it.
hv_add_guarded_test(engine 1800 $<TARGET_FILE:hv_engine_tests> --gtest_filter=-AgainstReference.*)
hv_add_guarded_test(engine-reference 1800 $<TARGET_FILE:hv_engine_tests> --gtest_filter=AgainstReference.*)

# The Win32 platform layer's own units.
add_executable(hv_win_tests
  platform/win32/widepath_test.cpp
  platform/win32/volumeinfo_test.cpp
  platform/win32/folderaccess_test.cpp
  platform/win32/osversion_test.cpp
  platform/win32/lasterror_test.cpp
  platform/win32/thread_test.cpp
  platform/win32/notifywindow_win32_test.cpp
  platform/win32/windowbase_test.cpp
  platform/win32/stopsignals_test.cpp
  platform/win32/selftest_probes_test.cpp
  platform/win32/wintempdir.cpp
)
target_include_directories(hv_win_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(hv_win_tests PRIVATE hvtestsupport gtest_main)
hv_add_guarded_test(windows 600 $<TARGET_FILE:hv_win_tests>)

# The folder dialog's suite, over the shell's real browser.
if(TARGET hvwindirbrowse)
  include(${CMAKE_CURRENT_LIST_DIR}/winui/dirbrowse_tests.cmake)
endif()

# The self-test's probes (the Windows self-test package, scripts/package-windows.sh): the
# system's own answers on the drive it runs on, and the tests' results in one file. Beside
# the tests, where hv_win_tests runs them.
add_executable(hv_selftest selftest/selftest.cpp)
target_include_directories(hv_selftest PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(hv_selftest PRIVATE HV_VERSION="${PROJECT_VERSION}")
target_link_options(hv_selftest PRIVATE -municode)
target_link_libraries(hv_selftest PRIVATE advapi32)
add_dependencies(hv_win_tests hv_selftest)

# The Windows window's suites: real windows of the test's thread, driven by messages (run
# under Xvfb with a Wine virtual desktop by scripts/test-windows.sh).
if(TARGET hvwinwindow)
  set(HV_TEST_VERSION_PATCH ${PROJECT_VERSION_PATCH})
  if(HV_TEST_VERSION_PATCH STREQUAL "")
    set(HV_TEST_VERSION_PATCH 0)
  endif()
  add_executable(hv_winui_tests
    winui/WinWindowSupport.cpp
    winui/WindowStart_test.cpp
    winui/MainWindow_test.cpp
    winui/WarningBox_test.cpp
    winui/WindowRun_test.cpp
    winui/WindowRestore_test.cpp
    winui/winui_tests.rc
  )
  target_include_directories(hv_winui_tests PRIVATE ${CMAKE_SOURCE_DIR}/winui ${CMAKE_BINARY_DIR}/winui)
  add_dependencies(hv_winui_tests hvwinicon)
  target_compile_definitions(hv_winui_tests PRIVATE
    HV_TEST_VERSION_TEXT="${PROJECT_VERSION}"
    HV_TEST_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    HV_TEST_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    HV_TEST_VERSION_PATCH=${HV_TEST_VERSION_PATCH})
  target_link_libraries(hv_winui_tests PRIVATE hvtestsupport hvwinwindow hvwinfolderdialog hvsavedriver gtest_main)
  # The start-up tests run build-win/HVSaveGameOpt.exe, beside the tests' folder.
  add_dependencies(hv_winui_tests HVSaveGameOpt)
  hv_add_guarded_test(winui 900 $<TARGET_FILE:hv_winui_tests>)
endif()

# The screenshots' driver (scripts/screenshot-windows.sh), not a test. It has the
# program's file name, in a folder of its own, so that its boxes have the program's title.
if(TARGET hvwinwindow)
  add_executable(hv_winui_screenshots winui/WindowScreenshots.cpp winui/WinWindowSupport.cpp winui/winui_tests.rc)
  target_include_directories(hv_winui_screenshots PRIVATE ${CMAKE_SOURCE_DIR}/winui ${CMAKE_BINARY_DIR}/winui)
  add_dependencies(hv_winui_screenshots hvwinicon)
  set_target_properties(hv_winui_screenshots PROPERTIES OUTPUT_NAME HVSaveGameOpt
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/screenshots)
  target_link_options(hv_winui_screenshots PRIVATE -municode)
  target_link_libraries(hv_winui_screenshots PRIVATE hvtestsupport hvwinwindow hvwinfolderdialog)
endif()

