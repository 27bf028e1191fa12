# check_release.cmake: packs a release the way release.sh does, unpacks it
# and runs the program from the unpacked folder, as a user would: it must
# find its plug-in there, print the shipped formula, and answer what the
# Linux build answers on the bundled data.
#
#   cmake -DKIND=win32|linux -DVERSION=v -DBIN=bin -DSRC=source -DDATA=data -DDIR=scratch
#         [-DRUN=wine] [-DNATIVE=oxel] -P check_release.cmake
cmake_minimum_required(VERSION 3.25)
foreach(v KIND VERSION BIN SRC DATA DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_release.cmake: ${v} not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -DKIND=${KIND} -DVERSION=${VERSION} -DBIN=${BIN}
                        -DSRC=${SRC} -DOUT=${DIR}/dist -P ${SRC}/scripts/package.cmake
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "package.cmake failed")
endif()
if(KIND STREQUAL "win32")
  set(name oxel-${VERSION}-win32)
  set(archive ${DIR}/dist/${name}.zip)
  set(exe oxel.exe)
  set(expected oxel.dll oxel.exe README-host.txt formulas/oxel.txt)
else()
  set(name oxel-${VERSION}-linux-x86_64)
  set(archive ${DIR}/dist/${name}.tar.gz)
  set(exe bin/oxel)
  set(expected bin/oxel lib/liboxel.so README-host.txt formulas/oxel.txt)
endif()
file(MAKE_DIRECTORY ${DIR}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${DIR}/unpacked
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${archive}")
endif()
set(root ${DIR}/unpacked/${name})
set(fail "")
foreach(f IN LISTS expected)
  if(NOT EXISTS ${root}/${f})
    string(APPEND fail "${archive} lacks ${name}/${f}\n")
  endif()
endforeach()
file(GLOB top RELATIVE ${DIR}/unpacked ${DIR}/unpacked/*)
if(NOT top STREQUAL name)
  string(APPEND fail "${archive} holds '${top}', not the one folder ${name}\n")
endif()
if(fail)
  message(FATAL_ERROR "${fail}")
endif()

file(READ ${root}/README-host.txt guide)
if(NOT guide MATCHES "Oxel ${VERSION}:" OR guide MATCHES "@VERSION@")
  string(APPEND fail "README-host.txt does not name version ${VERSION}\n")
endif()
file(READ ${root}/README-host.txt hex HEX) # file(READ) as text drops the CRs
string(FIND "${hex}" "0d0a" crlf)
if(KIND STREQUAL "win32" AND crlf EQUAL -1)
  string(APPEND fail "README-host.txt in the zip has no CRLF line ends\n")
endif()

# Run from elsewhere, so that the plug-in is found beside the program, not
# in the current folder.
set(cases "formula --slot 1" "run ${DATA}/600000.SH.day.csv --out -"
          "scan ${DATA} --signal highTurn --within 500")
set(k 0)
foreach(case IN LISTS cases)
  math(EXPR k "${k} + 1")
  separate_arguments(args UNIX_COMMAND "${case}")
  execute_process(COMMAND ${RUN} ${root}/${exe} ${args} WORKING_DIRECTORY ${DIR}
                  OUTPUT_FILE ${DIR}/${k}.out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND fail "${exe} ${case}: exit status ${rc}: ${err}\n")
    continue()
  endif()
  set(want "")
  if(k EQUAL 1)
    set(want ${root}/formulas/oxel.txt)
  elseif(NATIVE)
    execute_process(COMMAND ${NATIVE} ${args} WORKING_DIRECTORY ${DIR}
                    OUTPUT_FILE ${DIR}/${k}.native RESULT_VARIABLE rc)
    set(want ${DIR}/${k}.native)
  endif()
  if(want)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${want} ${DIR}/${k}.out
                    RESULT_VARIABLE same)
    if(NOT same EQUAL 0)
      string(APPEND fail "${exe} ${case}: output differs from ${want}\n")
    endif()
  endif()
endforeach()
if(fail)
  message(FATAL_ERROR "${fail}")
endif()
message(STATUS "${archive}: unpacked and run")
