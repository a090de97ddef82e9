# Writes the man page SOURCE, with the version number in its .TH line set to
# VERSION, to OUTPUT and gzipped to OUTPUT.gz. Run by cmake -P at build time,
# in the directory of OUTPUT.
file(READ "${SOURCE}" page)
string(REGEX MATCH "(^|\n)\\.TH[^\n]*" title "${page}")
if(NOT title MATCHES "[0-9]+(\\.[0-9]+)+")
  message(FATAL_ERROR "${SOURCE}: no .TH line with a version number")
endif()
string(REGEX REPLACE "[0-9]+(\\.[0-9]+)+" "${VERSION}" versioned "${title}")
string(REPLACE "${title}" "${versioned}" page "${page}")
get_filename_component(name "${OUTPUT}" NAME)
file(WRITE "${OUTPUT}" "${page}")
file(ARCHIVE_CREATE OUTPUT "${OUTPUT}.gz" PATHS "${name}" FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
