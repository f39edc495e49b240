# The Windows test executable, cross-built and run under Wine (or on Windows). GoogleTest
# is built from the source tree that Debian's googletest package installs, with the same
# cross compiler, so no prebuilt Windows library is needed.
set(HV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree to build for Windows")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${HV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(hvtestsupport STATIC
  support/win32/temptree.cpp
)
target_include_directories(hvtestsupport PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(hvtestsupport PUBLIC hvengine gtest)

add_executable(hv_win_tests
  support/temptree_test.cpp
  engine/crc32_test.cpp
  engine/notifywindow_test.cpp
  platform/win32/widepath_test.cpp
  platform/win32/volumeinfo_test.cpp
  platform/win32/osversion_test.cpp
  platform/win32/lasterror_test.cpp
  platform/win32/thread_test.cpp
  platform/win32/notifywindow_win32_test.cpp
  platform/win32/wintempdir.cpp
)
target_include_directories(hv_win_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(hv_win_tests PRIVATE hvtestsupport gtest_main)
add_test(NAME windows COMMAND hv_win_tests)
