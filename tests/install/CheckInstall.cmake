# Installs the build into WORK_DIR/prefix and uses it as an application
# would: the shared object with its SONAME links, a consumer project built
# apart with find_package(varnusdk) and run (it starts the installed stand-in
# host), and the same program built with the flags and the stand-in folder
# pkg-config gives.
#
# Variables: BUILD_DIR, WORK_DIR, CONSUMER_DIR, LIBDIR, INCLUDEDIR and
# STANDIN (the library's, the headers' and the stand-in installation's
# folders, relative to the prefix), VERSION, CXX, BUILD_TYPE, PKG_CONFIG,
# SANITIZE_COMPILE_FLAGS and SANITIZE_LINK_FLAGS (lists; the consumer needs
# the sanitizer runtime the library was built with).
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# The shared object and its links: the link name, the SONAME, the file.
file(READ_SYMLINK ${prefix}/${LIBDIR}/libvarnusdk.so devlink)
file(READ_SYMLINK ${prefix}/${LIBDIR}/libvarnusdk.so.1 sonamelink)
if(NOT devlink STREQUAL "libvarnusdk.so.1" OR NOT sonamelink STREQUAL "libvarnusdk.so.${VERSION}"
   OR NOT EXISTS ${prefix}/${LIBDIR}/libvarnusdk.so.${VERSION})
  message(FATAL_ERROR "unexpected library links: libvarnusdk.so -> ${devlink}, libvarnusdk.so.1 -> ${sonamelink}")
endif()

# The consumer project, found through the package.
string(REPLACE ";" " " compile_flags "${SANITIZE_COMPILE_FLAGS}")
string(REPLACE ";" " " link_flags "${SANITIZE_LINK_FLAGS}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    "-DCMAKE_CXX_FLAGS=${compile_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

function(run_consumer what)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "project 'demo' opened, 'Integers' has [0-9]+ elements")
    message(FATAL_ERROR "${what}: exit ${rc}\n${out}${err}")
  endif()
  message(STATUS "${what}: ${out}")
endfunction()
run_consumer("find_package consumer" ${WORK_DIR}/consumer/consumer)

# The same program built with pkg-config's flags, with the stand-in folder
# pkg-config names compiled in. Every path pkg-config gives is the clean
# absolute path of the installed folder.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
function(pkg_config out)
  execute_process(COMMAND ${PKG_CONFIG} ${ARGN} varnusdk
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}: pkg-config gives '${actual}', expected '${expected}'")
  endif()
endfunction()

pkg_config(standin --variable=standin_installation)
expect("standin_installation" "${standin}" "${prefix}/${STANDIN}")
pkg_config(pc_cflags --cflags)
expect("--cflags" "${pc_cflags}" "-I${prefix}/${INCLUDEDIR}/varnusdk")
pkg_config(pc_libs --libs)
expect("--libs" "${pc_libs}" "-L${prefix}/${LIBDIR} -lvarnusdk")

separate_arguments(pc_flags UNIX_COMMAND "${pc_cflags} ${pc_libs}")
execute_process(
  COMMAND ${CXX} -std=c++17 ${SANITIZE_COMPILE_FLAGS} ${SANITIZE_LINK_FLAGS}
    "-DVARNUSDK_STANDIN_INSTALLATION=\"${standin}\"" ${CONSUMER_DIR}/main.cpp ${pc_flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/pkgconfig-consumer
  COMMAND_ERROR_IS_FATAL ANY)
run_consumer("pkg-config consumer" ${WORK_DIR}/pkgconfig-consumer)

# A moved installation: pkgconf's --define-prefix finds the new prefix from
# where the .pc file now lies, and every path follows it.
set(moved ${WORK_DIR}/moved)
file(RENAME ${prefix} ${moved})
set(ENV{PKG_CONFIG_PATH} ${moved}/${LIBDIR}/pkgconfig)
pkg_config(standin --define-prefix --variable=standin_installation)
expect("moved, standin_installation" "${standin}" "${moved}/${STANDIN}")
pkg_config(pc_flags --define-prefix --cflags --libs)
expect("moved, --cflags --libs" "${pc_flags}" "-I${moved}/${INCLUDEDIR}/varnusdk -L${moved}/${LIBDIR} -lvarnusdk")
