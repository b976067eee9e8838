# Installation of the Windows build: what the win64 zip holds, in one
# folder vidrask-<version>-win64/ (cmake/packaging.cmake): vidrask.exe,
# README.txt (the guide for Windows users), LICENSE and the manual as plain
# text (made from man/vidrask.1 with groff at build time). Every text file
# has lines ending in CR LF, so that any Windows editor shows them: the
# manual from groff's output, README.txt and LICENSE as copies made by
# cmake/crlf_text.cmake.
find_program(VIDRASK_GROFF groff REQUIRED)
set(vidrask_manual_text ${PROJECT_BINARY_DIR}/vidrask-manual.txt)
add_custom_command(
  OUTPUT ${vidrask_manual_text}
  COMMAND ${CMAKE_COMMAND}
    -DGROFF=${VIDRASK_GROFF}
    -DMANUAL=${PROJECT_SOURCE_DIR}/man/vidrask.1
    -DOUTPUT=${vidrask_manual_text}
    -P ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/man/vidrask.1 ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake
  COMMENT "Formatting the manual as text")
add_custom_target(vidrask_manual_text ALL DEPENDS ${vidrask_manual_text})

set(vidrask_windows_text "")
foreach(name IN ITEMS README.txt LICENSE)
  set(output ${PROJECT_BINARY_DIR}/crlf/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${name} -DOUTPUT=${output}
      -P ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${name} ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake
    COMMENT "Writing ${name} with CR LF line ends")
  list(APPEND vidrask_windows_text ${output})
endforeach()
add_custom_target(vidrask_windows_text ALL DEPENDS ${vidrask_windows_text})

install(TARGETS vidrask RUNTIME DESTINATION .)
install(FILES ${vidrask_windows_text} ${vidrask_manual_text} DESTINATION .)
