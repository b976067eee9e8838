# cmake -DINPUT=file -DOUTPUT=file -P crlf_text.cmake
#
# Copies the text file INPUT to OUTPUT with every line ending in CR LF, as
# Windows editors want them: lines that end in LF alone get a CR, lines that
# end in CR LF already stay as they are, and a last line without an end
# gets one.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
if(NOT text MATCHES "\n$")
  string(APPEND text "\n")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
