# Runs the generator into WORK_DIR and fails when any output differs from the
# committed file.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${PYTHON} ${SOURCE_DIR}/tools/duvegen.py ${SOURCE_DIR}/duve/DUVE.table ${WORK_DIR}/duve ${WORK_DIR}/tests
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed")
endif()
file(GLOB generated RELATIVE ${WORK_DIR}/duve ${WORK_DIR}/duve/*)
foreach(f ${generated})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/duve/${f} ${SOURCE_DIR}/duve/${f} RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "duve/${f} differs from the generator's output: run the target duve-generate")
  endif()
endforeach()
file(GLOB generated RELATIVE ${WORK_DIR}/tests ${WORK_DIR}/tests/*)
foreach(f ${generated})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/tests/${f} ${SOURCE_DIR}/tests/duve/${f} RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "tests/duve/${f} differs from the generator's output: run the target duve-generate")
  endif()
endforeach()
message(STATUS "generated code is up to date")
