# hvdialog: the folder browse dialog library
add_library(hvdialog STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CommonDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirBrowseDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirBrowseRequest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirBrowseStartFlags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirBrowseNetwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirBrowseModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirBrowseWindow.cpp
)
target_include_directories(hvdialog PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(hvdialog PUBLIC Qt6::Widgets hvplatform)

# A small program that opens the dialog, for screenshots (scripts/screenshot-dialog.sh).
add_executable(hv_dialog_demo ${CMAKE_CURRENT_LIST_DIR}/DirBrowseDemo.cpp)
target_link_libraries(hv_dialog_demo PRIVATE hvdialog)
