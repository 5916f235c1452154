# tessary_desktop_exec_argument(<out-var> <path>)
#
# <path> as the program of a desktop entry's Exec key: as it is when it holds
# only plain characters, otherwise in double quotes with the characters the
# Exec grammar reserves escaped, then escaped once more for the entry's string
# value (a backslash is written twice there).
# Example: /opt/My Apps/bin/tessary -> "/opt/My Apps/bin/tessary"
function(tessary_desktop_exec_argument out path)
  if(NOT path MATCHES "[^A-Za-z0-9/._+-]")
    set(${out} "${path}" PARENT_SCOPE)
    return()
  endif()
  # Inside quotes: \ " ` $ are preceded by a backslash.
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  # A field code starts with %; a literal one is doubled.
  string(REPLACE "%" "%%" quoted "${quoted}")
  # The string value's own escape level.
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()
