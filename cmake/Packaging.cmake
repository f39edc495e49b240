# Installing beyond the two programs (their own folders install them): the command-line
# program's manual page and the licence. Then the Debian package, which CPack builds from
# these install rules (scripts/package-deb.sh, or "cpack -G DEB" in a build folder), and
# its test.
include(GNUInstallDirs)
set(HV_PACKAGE_NAME hvsavegameopt)

# Manual pages are installed compressed, as Debian's are.
install(CODE "
  set(manDir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  file(MAKE_DIRECTORY \"\${manDir}\")
  execute_process(COMMAND gzip -9 -n -c \"${CMAKE_SOURCE_DIR}/packaging/hvsave.1\"
                  OUTPUT_FILE \"\${manDir}/hvsave.1.gz\" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"gzip failed on the manual page\")
  endif()
  message(STATUS \"Installing: \${manDir}/hvsave.1.gz\")
")
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${HV_PACKAGE_NAME} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${HV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "HV Save Game Space Optimization developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shrink a folder of saved games by linking duplicate files")
# Lines of Debian's long description stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Finds files of equal content in a chosen folder on a btrfs volume and
replaces every later copy by a hard link to the first one, optionally
compressing each content met first, and reports the size on disk before
and after. The package holds the window HVSaveGameOpt and the
command-line program hvsave.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "HV Save Game Space Optimization developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Builds the package from this build folder, unpacks it into a scratch root and runs the
# programs from there.
if(HV_BUILD_TESTS AND HV_BUILD_UI)
  add_test(NAME package
           COMMAND ${CMAKE_SOURCE_DIR}/packaging/package-test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL ON)
endif()
