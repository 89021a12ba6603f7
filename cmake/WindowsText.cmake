# Writes a text file as every Notepad shows it right: UTF-8 with a byte order
# mark, and CRLF line ends.
#   cmake -DINPUT=FILE -DOUTPUT=FILE -P WindowsText.cmake
file(READ "${INPUT}" text)
string(REGEX REPLACE "\r*\n" "\r\n" text "${text}")
if(NOT text STREQUAL "" AND NOT text MATCHES "\n$")
    string(REGEX REPLACE "\r+$" "" text "${text}")
    string(APPEND text "\r")
endif()
string(ASCII 239 187 191 byte_order_mark)
file(WRITE "${OUTPUT}" "${byte_order_mark}${text}")
