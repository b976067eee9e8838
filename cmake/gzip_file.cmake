# cmake -DGZIP=... -DINPUT=file -DOUTPUT=file.gz -P gzip_file.cmake
#
# Compresses INPUT into OUTPUT at the highest level, with no name or time
# stamp in the gzip header, so that the same input always gives the same
# bytes (as Debian's packages want their manual pages and changelogs).
execute_process(
  COMMAND ${GZIP} -9 -n -c
  INPUT_FILE ${INPUT}
  OUTPUT_FILE ${OUTPUT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip could not compress ${INPUT}")
endif()
