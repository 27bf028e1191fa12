# package.cmake: lays out and archives one release, the one place that says
# what a release holds. release.sh calls it after its clean builds; the
# win32 tests call it to unpack and run what a user gets.
#
#   cmake -DKIND=win32|linux -DVERSION=x.y.z -DBIN=build/…/bin -DSRC=source -DOUT=dist
#         -P package.cmake
#
# win32: oxel-VERSION-win32.zip, one folder holding oxel.dll and oxel.exe side by side
#        (oxel.exe loads the DLL beside it), the formulas, the signal reference
#        (signals.md, when docs/signals.md exists) and README-host.txt (CRLF lines).
# linux: oxel-VERSION-linux-x86_64.tar.gz, bin/oxel and lib/liboxel.so (oxel finds
#        ../lib/liboxel.so), and the same documents.
cmake_minimum_required(VERSION 3.25)
foreach(v KIND VERSION BIN SRC OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "package.cmake: ${v} not set")
  endif()
endforeach()
if(KIND STREQUAL "win32")
  set(name oxel-${VERSION}-win32)
  set(archive ${name}.zip)
elseif(KIND STREQUAL "linux")
  set(name oxel-${VERSION}-linux-x86_64)
  set(archive ${name}.tar.gz)
else()
  message(FATAL_ERROR "package.cmake: KIND must be win32 or linux, not '${KIND}'")
endif()

set(stage ${OUT}/stage/${name})
file(REMOVE_RECURSE ${OUT}/stage)
file(MAKE_DIRECTORY ${stage}/formulas)
if(KIND STREQUAL "win32")
  file(COPY ${BIN}/oxel.dll ${BIN}/oxel.exe DESTINATION ${stage})
else()
  file(COPY ${BIN}/oxel DESTINATION ${stage}/bin)
  file(COPY ${BIN}/liboxel.so DESTINATION ${stage}/lib)
endif()
file(GLOB formulas ${SRC}/formulas/*.txt)
if(NOT formulas)
  message(FATAL_ERROR "package.cmake: no formulas in ${SRC}/formulas")
endif()
file(COPY ${formulas} DESTINATION ${stage}/formulas)
if(EXISTS ${SRC}/docs/signals.md)
  file(COPY ${SRC}/docs/signals.md DESTINATION ${stage})
endif()

# The guide names this release's version.
file(READ ${SRC}/docs/README-host.txt guide)
string(REPLACE "@VERSION@" "${VERSION}" guide "${guide}")
if(KIND STREQUAL "win32")
  string(REPLACE "\r\n" "\n" guide "${guide}")
  string(REPLACE "\n" "\r\n" guide "${guide}") # Notepad of any age shows it
endif()
file(WRITE ${stage}/README-host.txt "${guide}")

file(MAKE_DIRECTORY ${OUT})
file(REMOVE ${OUT}/${archive})
if(KIND STREQUAL "win32")
  set(format --format=zip)
  set(mode cf)
else()
  set(format --format=gnutar)
  set(mode czf)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${mode} ${OUT}/${archive} ${format} ${name}
                WORKING_DIRECTORY ${OUT}/stage RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "package.cmake: cannot write ${OUT}/${archive}")
endif()
file(REMOVE_RECURSE ${OUT}/stage)
message(STATUS "wrote ${OUT}/${archive}")
