# The Debian package: `cpack -G DEB` in the build folder makes talven_<version>_<arch>.deb.
# The executables and the Go template live together in /usr/lib/talven, because talven looks for the
# template beside its own (symlink-resolved) executable; /usr/bin holds links to them. The desktop entry
# makes talven the handler of talven:// links, which the browser sign-in redirects to.
include(GNUInstallDirs)
# Installing (and so packaging) takes what the build made and never starts a build of its own: the
# package test runs inside ctest, after the build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(TALVEN_PKG_LIBDIR lib/talven)
install(TARGETS talven RUNTIME DESTINATION ${TALVEN_PKG_LIBDIR})
if(TARGET talven-service)
  install(TARGETS talven-service RUNTIME DESTINATION ${TALVEN_PKG_LIBDIR})
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/workspace-go DESTINATION ${TALVEN_PKG_LIBDIR})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${TALVEN_PKG_LIBDIR}/talven \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/talven\" SYMBOLIC)
  if(EXISTS \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TALVEN_PKG_LIBDIR}/talven-service\")
    file(CREATE_LINK ../${TALVEN_PKG_LIBDIR}/talven-service \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/talven-service\" SYMBOLIC)
  endif()")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/dev.talven.desktop.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/dev.talven.desktop.svg DESTINATION share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talven)
set(CPACK_PACKAGE_VENDOR talven)
set(CPACK_PACKAGE_CONTACT "talven developers <dev@talven.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Build small Go web applications with an AI coding agent")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The build keeps debug information; the package carries stripped executables.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Library dependencies come from dpkg-shlibdeps; the programs talven starts are named here: git for new
# projects' repositories, xdg-utils to open links, ca-certificates for the downloads.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git, xdg-utils, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils")
include(CPack)

if(TALVEN_BUILD_TESTS)
  # Builds the package, unpacks it into a scratch root and serves the UI from the unpacked executable,
  # with the source tree out of its reach.
  add_test(NAME Package.InstalledExecutableServesTheUi
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/install_test.sh ${CMAKE_BINARY_DIR})
endif()
