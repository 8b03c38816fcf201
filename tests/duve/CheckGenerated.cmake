# Runs the generator into a folder of its own under WORK_DIR and fails when
# any output differs from the committed file. Each run makes its own folder
# (mktemp) and removes it, so that test runs sharing a build folder at the
# same time never read each other's output.
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND mktemp -d ${WORK_DIR}/run.XXXXXX
  OUTPUT_VARIABLE run_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY "${run_dir}")
  message(FATAL_ERROR "no folder for the generator's output under ${WORK_DIR}")
endif()

execute_process(
  COMMAND ${PYTHON} ${SOURCE_DIR}/tools/duvegen.py ${SOURCE_DIR}/duve/DUVE.table ${run_dir}/duve ${run_dir}/tests
  RESULT_VARIABLE rc)
set(failure "")
if(NOT rc EQUAL 0)
  set(failure "the generator failed")
endif()
foreach(pair "duve;duve" "tests;tests/duve")
  list(GET pair 0 out)
  list(GET pair 1 committed)
  if(failure)
    break()
  endif()
  file(GLOB generated RELATIVE ${run_dir}/${out} ${run_dir}/${out}/*)
  if(NOT generated)
    set(failure "the generator wrote nothing into ${out}")
  endif()
  foreach(f ${generated})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${run_dir}/${out}/${f} ${SOURCE_DIR}/${committed}/${f}
      RESULT_VARIABLE diff)
    if(NOT diff EQUAL 0)
      set(failure "${committed}/${f} differs from the generator's output: run the target duve-generate")
      break()
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${run_dir})
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
message(STATUS "generated code is up to date")
