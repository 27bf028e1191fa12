# Runs a test host from a folder of its own, as the charting host runs from
# its installation folder: the folder is made afresh, the host executable
# and the plug-in are copied in, and the host is started from there (under
# Wine for the Windows build).
#
#   cmake -DHOST=exe -DPLUGIN=lib -DDIR=folder [-DWINE=wine] [-DARG1=a -DARG2=b -DARG3=c]
#         -P run_host.cmake
foreach(v HOST PLUGIN DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "run_host.cmake: ${v} not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
file(COPY ${HOST} ${PLUGIN} DESTINATION ${DIR})
get_filename_component(exe ${HOST} NAME)
set(cmd ${DIR}/${exe})
if(WINE)
  set(cmd ${WINE} ${DIR}/${exe})
endif()
set(args "")
foreach(i 1 2 3)
  if(DEFINED ARG${i})
    list(APPEND args "${ARG${i}}")
  endif()
endforeach()
execute_process(COMMAND ${cmd} ${args} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${exe} ${args}: exit status ${rc}")
endif()
