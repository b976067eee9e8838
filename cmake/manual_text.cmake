# cmake -DGROFF=... -DMANUAL=vidrask.1 -DOUTPUT=vidrask-manual.txt -P manual_text.cmake
#
# Formats the manual page as plain ASCII text (no bold, underline or colour
# sequences) with lines ending in CR LF, in its Windows form (the register
# windows set to 1): commands and paths as cmd.exe takes them.
execute_process(
  COMMAND ${GROFF} -man -Tascii -P-cbou -rwindows=1 ${MANUAL}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "groff could not format ${MANUAL}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
