# Writes the man page SOURCE to OUTPUT with the version number in its .TH line
# set to VERSION and the name in its AUTHORS and COPYRIGHT sections set to
# AUTHORS. Run by cmake -P at build time.
file(READ "${SOURCE}" page)
string(REGEX MATCH "(^|\n)\\.TH[^\n]*" title "${page}")
if(NOT title MATCHES "[0-9]+(\\.[0-9]+)+")
  message(FATAL_ERROR "${SOURCE}: no .TH line with a version number")
endif()
string(REGEX REPLACE "[0-9]+(\\.[0-9]+)+" "${VERSION}" versioned "${title}")
string(REPLACE "${title}" "${versioned}" page "${page}")
foreach(line "Written by " "Copyright \\\\\\(co [0-9]+ ")
  if(NOT page MATCHES "\n${line}[^\n]*")
    message(FATAL_ERROR "${SOURCE}: no line starting \"${line}\"")
  endif()
  string(REGEX REPLACE "\n(${line})[^\n]*" "\n\\1${AUTHORS}." page "${page}")
endforeach()
file(WRITE "${OUTPUT}" "${page}")
