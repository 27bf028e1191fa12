# package.cmake: lays out and archives one release, the one place that says
# what a release holds. release.sh calls it after its clean builds; the
# win32 tests call it to unpack and run what a user gets.
#
#   cmake -DKIND=win32|linux -DVERSION=x.y.z -DBIN=build/…/bin -DSRC=source -DOUT=dist
#         -P package.cmake
#
# win32: oxel-VERSION-win32.zip, one folder holding oxel.dll and oxel.exe side by side
#        (oxel.exe loads the DLL beside it), the formulas, the signal reference
#        (signals.md and signals.zh.md, when docs/ has them) and the guides
#        README-host.txt and README-host.zh.txt. Every text has CRLF line ends,
#        and those with Chinese in them (the guides, signals.zh.md) start with a
#        UTF-8 byte-order mark, so that Notepad of any age shows them.
# linux: oxel-VERSION-linux-x86_64.tar.gz, bin/oxel and lib/liboxel.so (oxel finds
#        ../lib/liboxel.so), and the same documents, as they are in the tree.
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
# A text for the release: @VERSION@ named, and for Windows CRLF line ends
# and, with bom, a UTF-8 byte-order mark.
function(ship_text from to bom)
  file(READ ${from} text)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
  if(KIND STREQUAL "win32")
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    if(bom)
      string(ASCII 239 187 191 mark)
      string(PREPEND text "${mark}")
    endif()
  endif()
  file(WRITE ${to} "${text}")
endfunction()

file(GLOB formulas ${SRC}/formulas/*.txt)
if(NOT formulas)
  message(FATAL_ERROR "package.cmake: no formulas in ${SRC}/formulas")
endif()
foreach(f IN LISTS formulas)
  get_filename_component(base ${f} NAME)
  ship_text(${f} ${stage}/formulas/${base} OFF)
endforeach()
foreach(doc signals.md signals.zh.md)
  if(EXISTS ${SRC}/docs/${doc})
    string(FIND ${doc} ".zh." zh)
    if(zh EQUAL -1)
      ship_text(${SRC}/docs/${doc} ${stage}/${doc} OFF)
    else()
      ship_text(${SRC}/docs/${doc} ${stage}/${doc} ON)
    endif()
  endif()
endforeach()
ship_text(${SRC}/docs/README-host.txt ${stage}/README-host.txt ON)
ship_text(${SRC}/docs/README-host.zh.txt ${stage}/README-host.zh.txt ON)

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
