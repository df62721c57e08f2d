# Writes the client build stamp, the build's time in UTC as 14 digits (yyyymmddhhmmss), to
# STAMP_FILE. Run by the build each time the executable is linked anew.
string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
file(WRITE "${STAMP_FILE}" "${stamp}\n")
