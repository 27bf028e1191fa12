# The stand-in hosts of the host-interface tests, built and run alike on
# Linux (tests/host, tests/robust) and for Windows under Wine (tests/wine):
#
#   oxel_test_program(name SOURCES a.cpp ... [LIBS lib ...])
#     a test program; the Windows one is linked statically, so that it runs
#     under Wine with nothing beside it but the plug-in.
#   oxel_test_host(name SOURCES a.cpp ... [LIBS lib ...])
#     a host: a test program that sees only the plug-in's export, with the
#     plug-in's position table compiled in to name every position by its
#     token, built after the plug-in.
#   oxel_host_test(name HOST target [PLUGIN target] DIR folder [ARGS a [b [c]]])
#     runs the host from a folder of its own in the binary folder with the
#     plug-in (default oxel_plugin) copied beside it (run_host.cmake), under
#     Wine in the Windows build.
#   oxel_under_wine(test ...)
#     in the Windows build, the tests run under this build's Wine prefix,
#     once the first test has made it; nothing elsewhere.

function(oxel_test_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(WIN32)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
  oxel_warnings(${name})
endfunction()

function(oxel_test_host name)
  cmake_parse_arguments(H "" "" "SOURCES;LIBS" ${ARGN})
  oxel_test_program(${name} SOURCES ${H_SOURCES} ${PROJECT_SOURCE_DIR}/src/tdx_positions.cpp
                    LIBS oxel_test_support ${H_LIBS})
  add_dependencies(${name} oxel_plugin)
endfunction()

function(oxel_under_wine)
  if(WIN32)
    set_tests_properties(${ARGN} PROPERTIES
      ENVIRONMENT "${OXEL_WINE_ENV}" FIXTURES_REQUIRED wine_prefix)
  endif()
endfunction()

function(oxel_host_test name)
  cmake_parse_arguments(T "" "HOST;PLUGIN;DIR" "ARGS" ${ARGN})
  if(NOT T_PLUGIN)
    set(T_PLUGIN oxel_plugin)
  endif()
  set(defs -DHOST=$<TARGET_FILE:${T_HOST}> -DPLUGIN=$<TARGET_FILE:${T_PLUGIN}>
           -DDIR=${CMAKE_CURRENT_BINARY_DIR}/${T_DIR})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND defs -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  set(i 0)
  foreach(arg IN LISTS T_ARGS)
    math(EXPR i "${i} + 1")
    list(APPEND defs -DARG${i}=${arg})
  endforeach()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} ${defs} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_host.cmake)
  oxel_under_wine(${name})
endfunction()
