# hvwindirbrowse: the folder dialog over the shell's own folder browser.
add_library(hvwindirbrowse STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DirBrowseDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirBrowseRequest.cpp
)
target_include_directories(hvwindirbrowse PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(hvwindirbrowse PUBLIC shell32 ole32 user32 uuid)
