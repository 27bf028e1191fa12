# Runs the native prims_dump and the Windows one (under Wine) and compares
# their files byte for byte; on a difference names the block, from the
# native dump's table of contents.
#   cmake -DWINE=wine -DWIN_DUMP=exe -DNATIVE_DIR=dir -DDIR=scratch -P dump_compare.cmake
set(native "${NATIVE_DIR}/bin/prims_dump")
if(NOT NATIVE_DIR OR NOT EXISTS "${native}")
  message("SKIPPED: no native prims_dump at '${native}'. Build target prims_dump in the "
          "native tree and point OXEL_NATIVE_BUILD_DIR at it.")
  return()
endif()
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${native} ${DIR}/native.bin RESULT_VARIABLE rc
                OUTPUT_FILE ${DIR}/native.toc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "native prims_dump: exit status ${rc}")
endif()
execute_process(COMMAND ${WINE} ${WIN_DUMP} ${DIR}/win32.bin RESULT_VARIABLE rc
                OUTPUT_FILE ${DIR}/win32.toc WORKING_DIRECTORY ${DIR})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Windows prims_dump under ${WINE}: exit status ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DIR}/win32.bin ${DIR}/native.bin
                RESULT_VARIABLE same)
if(same EQUAL 0)
  file(SIZE ${DIR}/native.bin bytes)
  message("prims_dump: ${bytes} bytes identical")
  return()
endif()
# Name the first block that differs (blocks are 700 doubles).
find_program(CMP cmp)
if(CMP)
  execute_process(COMMAND ${CMP} ${DIR}/win32.bin ${DIR}/native.bin OUTPUT_VARIABLE where)
  string(REGEX MATCH "byte ([0-9]+)" _ "${where}")
  if(CMAKE_MATCH_1)
    math(EXPR block "(${CMAKE_MATCH_1} - 1) / (700 * 8)")
    math(EXPR bar "((${CMAKE_MATCH_1} - 1) / 8) % 700")
    file(STRINGS ${DIR}/native.toc toc REGEX "^${block} ")
    message(FATAL_ERROR "Windows and native dumps differ, first at block '${toc}', bar ${bar}")
  endif()
endif()
message(FATAL_ERROR "Windows and native dumps differ")
