# Installation of the Windows build: what the win64 zip holds, all at its
# top level: vidrask.exe, README.txt (the guide for Windows users, kept with
# CR LF line ends), LICENSE and the manual as plain text (made from
# man/vidrask.1 with groff at build time, lines ending in CR LF so that any
# Windows editor shows them).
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

install(TARGETS vidrask RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.txt ${PROJECT_SOURCE_DIR}/LICENSE ${vidrask_manual_text}
  DESTINATION .)
