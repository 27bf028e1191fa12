# guide_zh.cmake: the commands of the Chinese guide (docs/README-host.zh.txt),
# as a user on a Chinese Windows types them, run by oxel.exe under Wine and by
# the Linux build on one market tree (make_tree, under a folder with a
# Chinese name) with a names file in GBK. Both must give the same standard
# output, standard error, exit status and files, except that oxel.exe writes
# a formula file with CRLF line ends. The CSV for Excel must start with a
# byte-order mark and the GBK listing hold the names in GBK; a name GBK
# cannot hold is an error, the same on both, and nothing is written.
#
#   cmake -DNATIVE=oxel -DEXE=oxel.exe -DWINE=wine -DMAKE_TREE=make_tree.exe
#         -DDATA=data -DGUIDE=README-host.zh.txt -DDIR=folder -P guide_zh.cmake
cmake_minimum_required(VERSION 3.25)
foreach(v NATIVE EXE WINE MAKE_TREE DATA GUIDE DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "guide_zh.cmake: ${v} not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${WINE} ${MAKE_TREE} . ${DATA} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_tree: exit status ${rc}")
endif()
set(T 新建文件夹)
file(MAKE_DIRECTORY ${DIR}/${T}/T0002/blocknew)

# The names file as Excel or the host would save it on a Chinese Windows: GBK.
function(write_gbk path text)
  file(WRITE ${path}.utf8 "${text}")
  execute_process(COMMAND iconv -f UTF-8 -t GBK ${path}.utf8 OUTPUT_FILE ${path}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "iconv cannot write ${path} in GBK")
  endif()
endfunction()
write_gbk(${DIR}/names.csv "代码,名称\r\n600000.SH,浦发银行\r\nsz000151,中成股份\r\n")

# The guide's commands: its lines "       oxel.exe ...", the host's folder
# D:\host made the tree's folder.
file(STRINGS ${GUIDE} lines ENCODING UTF-8 REGEX "^       oxel\\.exe ")
set(cases "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^       oxel\\.exe " "" line "${line}")
  string(REPLACE "D:\\host\\" "${T}/" line "${line}")
  string(REPLACE "\\" "/" line "${line}")
  list(APPEND cases "${line}")
endforeach()
list(LENGTH cases n)
if(n LESS 8)
  message(FATAL_ERROR "${GUIDE}: only ${n} oxel.exe commands found")
endif()
# What the guide says in words: GBK instead of the byte-order mark, and the
# reference in Chinese.
list(APPEND cases
  "scan ${T}/vipdoc --signal lowTurn --within 5 --names names.csv --format csv --encoding gbk > tonight-gbk.csv"
  "list --long --lang zh"
  "describe lowTurn --lang zh --encoding gbk"
  "describe highTurn quiet3 --lang en")

set(fail "")
set(k 0)
foreach(case IN LISTS cases)
  math(EXPR k "${k} + 1")
  # The guide's reader sees Chinese: said outright, whatever the language of
  # the machine the test runs on (Wine takes its interface language from LANG).
  set(env ${CMAKE_COMMAND} -E env OXEL_LANG=zh)
  # "> FILE" redirects standard output; --out and --block name files written.
  set(redirect "")
  if(case MATCHES "^(.*) > ([^ ]+)$")
    set(case "${CMAKE_MATCH_1}")
    set(redirect "${CMAKE_MATCH_2}")
  endif()
  separate_arguments(args UNIX_COMMAND "${case}")
  set(written "")
  foreach(opt --out --block)
    list(FIND args ${opt} at)
    if(NOT at EQUAL -1)
      math(EXPR next "${at} + 1")
      list(GET args ${next} f)
      list(APPEND written ${f})
    endif()
  endforeach()
  foreach(side native wine)
    if(side STREQUAL "native")
      set(cmd ${env} ${NATIVE} ${args})
    else()
      set(cmd ${env} ${WINE} ${EXE} ${args})
    endif()
    execute_process(COMMAND ${cmd} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc_${side}
                    OUTPUT_FILE ${DIR}/${k}.${side}.out ERROR_FILE ${DIR}/${k}.${side}.err)
    set(j 0)
    foreach(f IN LISTS written)
      math(EXPR j "${j} + 1")
      if(EXISTS ${DIR}/${f})
        file(RENAME ${DIR}/${f} ${DIR}/${k}.${side}.file${j})
      else()
        file(WRITE ${DIR}/${k}.${side}.file${j} "(not written)")
      endif()
    endforeach()
  endforeach()
  set(what "")
  # The tree holds an unreadable file: a scan of all of it says so with status 2.
  if(NOT rc_native EQUAL rc_wine OR NOT (rc_wine EQUAL 0 OR (rc_wine EQUAL 2 AND args MATCHES "^scan")))
    file(READ ${DIR}/${k}.wine.err err)
    string(APPEND what " exit status ${rc_native} natively, ${rc_wine} under Wine: ${err};")
  endif()
  set(parts out err)
  set(j 0)
  foreach(f IN LISTS written)
    math(EXPR j "${j} + 1")
    list(APPEND parts file${j})
  endforeach()
  foreach(part IN LISTS parts)
    set(native ${DIR}/${k}.native.${part})
    # A formula file from oxel.exe has CRLF line ends: so must the Linux one, made so.
    if(args MATCHES "^formula" AND part MATCHES "^file")
      file(READ ${native} hex HEX)
      string(REGEX REPLACE "(..)" "\\1 " hex "${hex}")
      string(REPLACE " 0a " " 0d 0a " hex " ${hex}")
      string(REPLACE " " "" hex "${hex}")
      string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
      execute_process(COMMAND printf "${escaped}" OUTPUT_FILE ${native}.crlf)
      set(native ${native}.crlf)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${native}
                    ${DIR}/${k}.wine.${part} RESULT_VARIABLE same)
    if(NOT same EQUAL 0)
      string(APPEND what " ${part} differs (${native}, ${k}.wine.${part});")
    endif()
  endforeach()
  if(redirect)
    file(COPY_FILE ${DIR}/${k}.wine.out ${DIR}/${redirect})
  endif()
  if(what)
    string(APPEND fail "oxel ${case}:${what}\n")
  else()
    message(STATUS "same: oxel ${case}")
  endif()
endforeach()

# The CSV for Excel: a byte-order mark, then the names in UTF-8; the GBK one
# holds them in GBK (浦发银行 is the one listed).
file(READ ${DIR}/tonight.csv hex HEX)
if(NOT hex MATCHES "^efbbbf" OR NOT hex MATCHES "2ce6b5a6e58f91e993b6e8a18c2c")
  string(APPEND fail "tonight.csv: not UTF-8 with a byte-order mark and the names\n")
endif()
file(READ ${DIR}/tonight-gbk.csv hex HEX)
if(NOT hex MATCHES "2cc6d6b7a2d2f8d0d02c")
  string(APPEND fail "tonight-gbk.csv: the names are not there in GBK\n")
endif()

# A Chinese Windows (Wine's interface language from LANG) prints the Chinese
# reference without being asked; OXEL_LANG=en asks for English there.
foreach(pair "zh_CN.UTF-8||--lang zh" "zh_CN.UTF-8|OXEL_LANG=en|--lang en" "C||--lang en")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 lang)
  list(GET pair 1 extra)
  list(GET pair 2 want)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LANG=${lang} LC_ALL=${lang} ${extra}
                          ${WINE} ${EXE} list --long
                  WORKING_DIRECTORY ${DIR} OUTPUT_VARIABLE got)
  separate_arguments(want UNIX_COMMAND "${want}")
  execute_process(COMMAND ${NATIVE} list --long ${want} WORKING_DIRECTORY ${DIR}
                  OUTPUT_VARIABLE expected)
  if(NOT got STREQUAL expected)
    string(APPEND fail "oxel.exe list --long with LANG=${lang} ${extra} is not list --long ${want}\n")
  endif()
endforeach()

# A name GBK cannot hold: the same message on both, nothing on standard output.
file(WRITE ${DIR}/names.csv "600000.SH,欧元€\nsz000151,中成股份\n") # UTF-8
set(args scan ${T}/vipdoc --signal lowTurn --within 5 --names names.csv --encoding gbk)
execute_process(COMMAND ${WINE} ${EXE} ${args} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc_w
                OUTPUT_VARIABLE out_w ERROR_VARIABLE err_w)
execute_process(COMMAND ${NATIVE} ${args} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc_n
                OUTPUT_VARIABLE out_n ERROR_VARIABLE err_n)
if(NOT rc_w EQUAL 1 OR NOT out_w STREQUAL "" OR NOT err_w MATCHES "GBK has no character U\\+20AC"
   OR NOT err_w STREQUAL err_n OR NOT rc_n EQUAL 1)
  string(APPEND fail "a name with the euro sign in GBK: status ${rc_w} (${rc_n} natively), "
                     "'${out_w}', '${err_w}' against '${err_n}'\n")
endif()

if(fail)
  message(FATAL_ERROR "the Chinese guide's steps (files in ${DIR}):\n${fail}")
endif()
