# hvwindow: the main window, its message boxes and the look of the program.
add_library(hvwindow STATIC
  ${CMAKE_CURRENT_LIST_DIR}/hvsavegameUnit1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RestoreFlow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationErrors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WarningBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XPTheme.cpp
  ${CMAKE_SOURCE_DIR}/resources/hvsavegameUnit1.ui
  ${CMAKE_SOURCE_DIR}/resources/hvsavegameopt.qrc
)
set_target_properties(hvwindow PROPERTIES
  AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/resources
  AUTOUIC_OPTIONS --no-autoconnection
)
target_include_directories(hvwindow PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(hvwindow PUBLIC hvengine hvdialog Qt6::Widgets)

# HVSaveGameOpt: the program, at the top of the build folder.
add_executable(HVSaveGameOpt ${CMAKE_SOURCE_DIR}/HVSaveGameOpt.cpp)
target_link_libraries(HVSaveGameOpt PRIVATE hvwindow)
set_target_properties(HVSaveGameOpt PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# What a desktop shows of the window: its entry in the menus, its icon at the usual sizes,
# and its description for software centres.
include(GNUInstallDirs)
install(TARGETS HVSaveGameOpt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/hvsavegameopt.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/MAINICON.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME hvsavegameopt.svg)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${size}x${size}/hvsavegameopt.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/resources/org.hvsave.HVSaveGameOpt.metainfo.xml
               ${CMAKE_BINARY_DIR}/org.hvsave.HVSaveGameOpt.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/org.hvsave.HVSaveGameOpt.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
