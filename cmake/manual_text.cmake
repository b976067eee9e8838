# cmake -DGROFF=... -DMANUAL=vidrask.1 -DOUTPUT=vidrask-manual.txt -P manual_text.cmake
#
# Formats the manual page as plain ASCII text (no bold, underline or colour
# sequences) with lines ending in CR LF.
execute_process(
  COMMAND ${GROFF} -man -Tascii -P-cbou ${MANUAL}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "groff could not format ${MANUAL}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
