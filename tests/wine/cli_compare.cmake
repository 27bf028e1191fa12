# oxel.exe under Wine against the Linux build of oxel, command by command:
# the same standard output and standard error, byte for byte, the same exit
# status, and the same bytes in the files written. Both run in one folder on
# one generated market tree under a folder with a Chinese name, so file
# names read the same in every message, but for one thing: the paths of a
# folder walk are joined with each system's separator (新建文件夹\vipdoc\sh
# from oxel.exe), so messages may differ in that alone.
#
#   cmake -DNATIVE=oxel -DEXE=oxel.exe -DWINE=wine -DMAKE_TREE=make_tree.exe
#         -DDATA=data -DDIR=folder -P cli_compare.cmake
cmake_minimum_required(VERSION 3.25)
foreach(v NATIVE EXE WINE MAKE_TREE DATA DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "cli_compare.cmake: ${v} not set")
  endif()
endforeach()
if(NOT EXISTS ${NATIVE})
  message(FATAL_ERROR "missing ${NATIVE} (build the native preset first)")
endif()
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${WINE} ${MAKE_TREE} . ${DATA} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_tree: exit status ${rc}")
endif()

set(T 新建文件夹)
# One command per entry; @DATA is the bundled data folder; "@OUT path" names
# a file the command writes, compared as well.
set(cases
  "list"
  "formula --slot 2"
  "run ${T}/vipdoc/sh/lday/sh600000.day"
  "run ${T}/vipdoc/sh/lday/sh600000.day --out -"
  "run ${T}/vipdoc/sz/lday/sz000151.day --out - --format json --req close"
  "run ${T}/自选股/平安银行.csv --out - --signals highTurn,lowTurn"
  "run ${T}/导出/SH#600000.txt"
  "run ${T}/导出/SH#600000.txt --out - --format json --volume-unit shares"
  "run @DATA/600000.SH.1min.csv --out -"
  "run @DATA/600000.SH.day.csv --period week --out -"
  "run @DATA/600000.SH.day.csv --out ${T}/输出.json @OUT ${T}/输出.json"
  "chart ${T}/vipdoc/sh/lday/sh600000.day --out ${T}/图表.html @OUT ${T}/图表.html"
  "chart ${T}/自选股/平安银行.csv --signals quiet3 --out ${T}/平安.html @OUT ${T}/平安.html"
  "scan ${T}/vipdoc --signal highEma20 --within 30"
  "scan ${T} --signal upReqUp --within 300 --jobs 2"
  "scan @DATA --signal highTurn --within 500"
  "scan ${T}/vipdoc --when 'lowTurn or (highTurn and not quiet3)' --within 60 --format json"
  "scan ${T} --signal upReqUp --within 300 --format csv --codes sh60*,sz00* --block ${T}/自选.blk @OUT ${T}/自选.blk"
  "scan ${T}/vipdoc --signal highEma20 --within 5 --as-of 2022-06-30 --period week"
  "scan ${T}/vipdoc/sh/lday/sh600000.day ${T}/没有.day --signal activeUp --within 200"
  "run ${T}/vipdoc/sh/lday/sh600001.day"
  "run ${T}/vipdoc/sh/lday/说明.md"
  "run ${T}/没有这个文件.csv"
  "run ${T}/导出/SH#600001.txt"
  "run ${T}/导出/SH#600002.txt"
  "scan ${T}/导出 --signal lowTurn"
  "run ${T}/自选股/平安银行.csv --signals bogus"
  "run ${T}/自选股/平安银行.csv --bogus"
  "scan ${T}/vipdoc --signal nosuch"
  "run ${T}/vipdoc --out -"
  "chart ${T}/自选股/平安银行.csv --out ${T}/没有/图.html"
  "run ${T}/自选股/平安银行.csv --out ${T}/自选股/平安银行.csv"
  "run ${T}/自选股/平安银行.csv --out ${T}/自选股"
  "chart ${T}/导出/SH#600000.txt --out ${T}/导出/SH#600000.txt")

set(fail "")
set(joined 0)
set(k 0)
foreach(case IN LISTS cases)
  math(EXPR k "${k} + 1")
  string(REPLACE "@DATA" "${DATA}" case "${case}")
  separate_arguments(args UNIX_COMMAND "${case}")
  set(out "")
  list(FIND args "@OUT" at)
  if(NOT at EQUAL -1)
    math(EXPR next "${at} + 1")
    list(GET args ${next} out)
    list(REMOVE_AT args ${next} ${at})
  endif()
  foreach(side native wine)
    if(side STREQUAL "native")
      set(cmd ${NATIVE} ${args})
    else()
      set(cmd ${WINE} ${EXE} ${args})
    endif()
    execute_process(COMMAND ${cmd} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc_${side}
                    OUTPUT_FILE ${DIR}/${k}.${side}.out ERROR_FILE ${DIR}/${k}.${side}.err)
    if(out)
      if(EXISTS ${DIR}/${out})
        file(RENAME ${DIR}/${out} ${DIR}/${k}.${side}.file)
      else()
        file(WRITE ${DIR}/${k}.${side}.file "(not written)")
      endif()
    endif()
  endforeach()
  set(what "")
  if(NOT rc_native STREQUAL rc_wine)
    string(APPEND what " exit status ${rc_native} against ${rc_wine};")
  endif()
  foreach(part out err file)
    if(EXISTS ${DIR}/${k}.native.${part})
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                      ${DIR}/${k}.native.${part} ${DIR}/${k}.wine.${part} RESULT_VARIABLE same)
      if(NOT same EQUAL 0 AND part STREQUAL "err")
        file(READ ${DIR}/${k}.native.err a)
        file(READ ${DIR}/${k}.wine.err b)
        string(REPLACE "\\" "/" b "${b}")
        if(a STREQUAL b)
          set(same 0)
          math(EXPR joined "${joined} + 1")
        endif()
      endif()
      if(NOT same EQUAL 0)
        string(APPEND what " ${part} differs (${k}.native.${part}, ${k}.wine.${part});")
      endif()
    endif()
  endforeach()
  if(what)
    string(APPEND fail "oxel ${case}:${what}\n")
  else()
    message(STATUS "same: oxel ${case} (status ${rc_native})")
  endif()
endforeach()
if(joined EQUAL 0)
  string(APPEND fail "no scan message names a walked file with Windows separators\n")
endif()
# The other thing meant to differ: a 32-bit process gets the smaller scan budget.
execute_process(COMMAND ${WINE} ${EXE} scan --help WORKING_DIRECTORY ${DIR}
                OUTPUT_VARIABLE help RESULT_VARIABLE rc)
string(REGEX REPLACE "[ \t\r\n]+" " " help "${help}")
if(NOT help MATCHES "--memory SIZE[^(]*\\(default 512M\\)")
  string(APPEND fail "oxel.exe scan --help: --memory does not default to 512M\n")
endif()
if(fail)
  message(FATAL_ERROR "oxel.exe differs from the Linux build (files in ${DIR}):\n${fail}")
endif()
