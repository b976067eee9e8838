# Release packages, made by `cmake --build <build> --target package`:
#   Linux build:   vidrask_<version>_<architecture>.deb (Debian's own name,
#                  the architecture as dpkg --print-architecture says it,
#                  e.g. vidrask_1.2.0_amd64.deb), everything that
#                  cmake/install.cmake installs, under /usr;
#   Windows build: vidrask-<version>-win64.zip, what
#                  cmake/install_windows.cmake installs, in one folder
#                  vidrask-<version>-win64/.
set(CPACK_PACKAGE_NAME vidrask)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR vidrask)
set(CPACK_PACKAGE_CONTACT "vidrask <vidrask@localhost>")
set(CPACK_PACKAGE_HOMEPAGE_URL http://localhost/vidrask)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "split uncompressed 24-bit AVI videos into 24-bit BMP files")
# The long description is wrapped at 80 columns, as Debian's tools want it.
set(CPACK_PACKAGE_DESCRIPTION
  "vidrask stores the frames of an uncompressed 24-bit AVI video as 24-bit BMP
files, one file per frame or only one chosen frame. The package also holds
its static library with headers, CMake package and pkg-config file.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The zip's files in one folder of its own name, so that unpacking puts
  # nothing loose into the folder where the zip is.
  set(CPACK_PACKAGE_FILE_NAME vidrask-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: from the libraries the program links (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The changelog of a native package: share/doc/vidrask/changelog.gz.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
  vidrask_gzip(${PROJECT_BINARY_DIR}/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

include(CPack)
