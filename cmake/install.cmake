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
#   share/man/man1/vidrask.1.gz
#   share/doc/vidrask/copyright              the licence (LICENSE)
#   share/doc/vidrask/changelog.gz           (cmake/packaging.cmake)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where the system has a multiarch layout (Debian: lib/x86_64-linux-gnu),
# <libdir> is that folder, so that pkg-config finds vidrask.pc also when
# cross-compiling; a <libdir> other than plain "lib" given by the user stays.
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
  set(CMAKE_INSTALL_FULL_LIBDIR ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
endif()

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

# The manual page and the documentation files, compressed with gzip -9n
# (cmake/gzip_file.cmake) as Debian's packages have them.
find_program(VIDRASK_GZIP gzip REQUIRED)
function(vidrask_gzip input output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${VIDRASK_GZIP} -DINPUT=${input} -DOUTPUT=${output}
      -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    COMMENT "Compressing ${input}")
  get_filename_component(name ${output} NAME)
  string(MAKE_C_IDENTIFIER ${name} name)
  add_custom_target(vidrask_${name} ALL DEPENDS ${output})
endfunction()
vidrask_gzip(${PROJECT_SOURCE_DIR}/man/vidrask.1 ${PROJECT_BINARY_DIR}/vidrask.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/vidrask.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence (LICENSE) as share/doc/vidrask/copyright, in Debian's
# machine-readable copyright format: the notice's text behind "License:",
# each line indented by one blank, an empty line written as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE vidrask_license_lines)
set(vidrask_copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: vidrask\n\n"
  "Files: *\n")
set(vidrask_in_notice FALSE)
foreach(line IN LISTS vidrask_license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    list(APPEND vidrask_copyright "Copyright: ${CMAKE_MATCH_1}\n" "License: Expat\n")
  elseif(line MATCHES "^Permission is hereby granted")
    set(vidrask_in_notice TRUE)
  endif()
  if(vidrask_in_notice)
    if(line STREQUAL "")
      list(APPEND vidrask_copyright " .\n")
    else()
      list(APPEND vidrask_copyright " ${line}\n")
    endif()
  endif()
endforeach()
string(JOIN "" vidrask_copyright ${vidrask_copyright})
file(WRITE ${PROJECT_BINARY_DIR}/copyright "${vidrask_copyright}")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
