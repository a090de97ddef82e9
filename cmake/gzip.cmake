# Writes SOURCE compressed by GZIP to OUTPUT, with gzip -n -9: no file name
# and no time stamp in the header, so that two builds give the same bytes.
# Run by cmake -P at build time.
execute_process(COMMAND "${GZIP}" -n -9 -c "${SOURCE}" OUTPUT_FILE "${OUTPUT}" COMMAND_ERROR_IS_FATAL ANY)
