# Installation: the program, its manual page, the static library with its
# four public headers, a CMake package (find_package(vidrask) gives
# vidrask::vidrask_lib) and a pkg-config file.
#
# Layout under the prefix:
#   bin/vidrask
#   include/vidrask/{bmp,avi,cli,driver}.h   users write #include <vidrask/bmp.h>
#   <libdir>/libvidrask_lib.a
#   <libdir>/cmake/vidrask/                  package config, version, targets
#   <libdir>/pkgconfig/vidrask.pc
#   share/man/man1/vidrask.1
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VIDRASK_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vidrask)

# The public headers use inline variables, so every user compiles as C++17
# or later; the installed target carries that requirement.
target_compile_features(vidrask_lib PUBLIC cxx_std_17)

install(TARGETS vidrask
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# INCLUDES DESTINATION puts <prefix>/include on the installed target's
# include path; the build tree keeps using src/.
install(TARGETS vidrask_lib
  EXPORT vidraskTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(FILES
    ${PROJECT_SOURCE_DIR}/src/bmp/bmp.h
    ${PROJECT_SOURCE_DIR}/src/avi/avi.h
    ${PROJECT_SOURCE_DIR}/src/cli/cli.h
    ${PROJECT_SOURCE_DIR}/src/driver/driver.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vidrask)

install(EXPORT vidraskTargets
  NAMESPACE vidrask::
  DESTINATION ${VIDRASK_CMAKE_INSTALL_DIR})

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/vidraskConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vidraskConfig.cmake
  INSTALL_DESTINATION ${VIDRASK_CMAKE_INSTALL_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/vidraskConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/vidraskConfig.cmake
    ${PROJECT_BINARY_DIR}/vidraskConfigVersion.cmake
  DESTINATION ${VIDRASK_CMAKE_INSTALL_DIR})

# The pkg-config file finds its prefix from its own place (${pcfiledir}),
# so an installation moved or made with `cmake --install --prefix` still
# points at its own headers and library.
set(VIDRASK_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VIDRASK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VIDRASK_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(VIDRASK_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH vidrask_pc_to_prefix
    /prefix/${VIDRASK_PKGCONFIG_INSTALL_DIR} /prefix)
  string(REGEX REPLACE "/$" "" vidrask_pc_to_prefix "${vidrask_pc_to_prefix}")
  set(VIDRASK_PC_PREFIX "\${pcfiledir}/${vidrask_pc_to_prefix}")
  set(VIDRASK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(VIDRASK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vidrask.pc.in
  ${PROJECT_BINARY_DIR}/vidrask.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vidrask.pc
  DESTINATION ${VIDRASK_PKGCONFIG_INSTALL_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/man/vidrask.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
