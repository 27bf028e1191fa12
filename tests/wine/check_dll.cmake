# The DLL and oxel.exe as Windows' loader sees them (i686-w64-mingw32-objdump
# -p): 32-bit images that import only KERNEL32.dll and msvcrt.dll, so that
# nothing but Windows itself must be installed beside them. The DLL exports
# RegisterTdxFunc, by that name and nothing else; the executable nothing.
#   cmake -DOBJDUMP=objdump (-DDLL=oxel.dll | -DEXE=oxel.exe) -P check_dll.cmake
#
# Of the thread-local storage functions the DLL imports TlsGetValue alone:
# the MinGW DLL start-up code reads its own key list with it at thread exit,
# which takes nothing. TlsAlloc (with TlsSetValue and the fiber forms) is
# what the compiler's emulated thread_local calls, lazily, on the first use
# in each thread: inside a host's process it leaks an index per load and
# aborts the host when none is left, so the DLL may import none of them.
if(DEFINED EXE)
  set(image ${EXE})
else()
  set(image ${DLL})
endif()
execute_process(COMMAND ${OBJDUMP} -p ${image} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${image}")
endif()
set(fail "")
if(NOT dump MATCHES "file format pei-i386" OR NOT dump MATCHES "Magic[ \t]+010b")
  string(APPEND fail "not a 32-bit PE image\n")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]*" imports "${dump}")
if(NOT imports)
  string(APPEND fail "no import table found\n")
endif()
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" name "${line}")
  string(TOUPPER "${name}" upper)
  if(NOT upper STREQUAL "KERNEL32.DLL" AND NOT upper STREQUAL "MSVCRT.DLL")
    string(APPEND fail "imports ${name}\n")
  endif()
endforeach()
if(NOT DEFINED EXE)
  string(REGEX MATCHALL "\n\t[0-9a-f]+\t *[0-9]+  [A-Za-z_]+" functions "${dump}")
  if(NOT functions MATCHES "  GetProcAddress")
    string(APPEND fail "the imported functions were not found in the dump\n")
  endif()
  string(REGEX MATCHALL "\n\t[0-9a-f]+\t *[0-9]+  (Tls|Fls)[A-Za-z]+" tls "${dump}")
  foreach(line IN LISTS tls)
    string(REGEX REPLACE ".* " "" fn "${line}")
    if(NOT fn STREQUAL "TlsGetValue")
      string(APPEND fail "imports ${fn}: thread-local storage taken at run time\n")
    endif()
  endforeach()
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[ *[0-9]+\\] [^\n]*\n)*)" _ "${dump}")
string(REGEX MATCHALL "\\] [^\n]+" exports "${CMAKE_MATCH_1}")
if(DEFINED EXE)
  if(exports)
    string(APPEND fail "exports: '${exports}', expected none\n")
  endif()
elseif(NOT exports STREQUAL "] RegisterTdxFunc")
  string(APPEND fail "exports: '${exports}', expected RegisterTdxFunc alone\n")
endif()
if(fail)
  message(FATAL_ERROR "${image}:\n${fail}")
endif()
message(STATUS "${image}: 32-bit; exports '${exports}'; imports ${imports}")
