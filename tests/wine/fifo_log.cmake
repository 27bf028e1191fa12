# A host whose folder holds a FIFO named as one of the plug-in's logs (the
# probe log with its marker, or the load log): the plug-in must skip it, not
# wait for a reader, so the host runs to its end within the time limit.
#
#   cmake -DHOST=exe -DPLUGIN=lib -DDIR=folder -DFIFO=name [-DWINE=wine] [-DARG1=a]
#         -P fifo_log.cmake
foreach(v HOST PLUGIN DIR FIFO)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "fifo_log.cmake: ${v} not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
file(COPY ${HOST} ${PLUGIN} DESTINATION ${DIR})
file(TOUCH ${DIR}/tdx_probe_on)
execute_process(COMMAND mkfifo ${DIR}/${FIFO} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkfifo ${DIR}/${FIFO}: ${rc}")
endif()
get_filename_component(exe ${HOST} NAME)
set(cmd ${DIR}/${exe})
if(WINE)
  set(cmd ${WINE} ${DIR}/${exe})
endif()
execute_process(COMMAND ${cmd} ${ARG1} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${exe} with ${FIFO} a FIFO: ${rc} (a timeout: the plug-in waited on it)")
endif()
if(NOT IS_DIRECTORY ${DIR}/${FIFO} AND NOT EXISTS ${DIR}/${FIFO})
  message(FATAL_ERROR "${FIFO} is gone")
endif()
