# Writes the revision and date of this build into the header named by
# OUTPUT. Run at build time (cmake -P) with SOURCE_DIR, OUTPUT and
# GIT_EXECUTABLE (may be empty: the revision is then all zeros).
set(hash "")
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(hash "")
  endif()
endif()
if(NOT hash MATCHES "^[0-9a-f]+$")
  string(REPEAT "0" 40 hash)
endif()
string(TIMESTAMP date "%Y-%m-%d %H:%M:%S (UTC)" UTC)
file(WRITE ${OUTPUT}
"// Written by the build (BuildStamp.cmake); do not edit.
#ifndef VARNU_BUILDSTAMP_H
#define VARNU_BUILDSTAMP_H

#define VARNU_BUILD_HASH \"${hash}\"
#define VARNU_BUILD_DATE \"${date}\"

#endif
")
