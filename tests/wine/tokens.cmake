# Generates oxel_tokens.h from the plug-in's position table in tdx_main.cpp,
# so that the test hosts (which see only the DLL's one export) name every
# position with the plug-in's own tokens. The native twin checks the result
# against the library's oxelPositions().
function(oxel_generate_tokens out)
  set(src ${PROJECT_SOURCE_DIR}/src/tdx_main.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
  file(STRINGS ${src} rows REGEX "^ *\\{[0-9]+, [0-9]+, \"[A-Za-z0-9]+\"\\},")
  set(defs "")
  set(list "")
  set(count 0)
  foreach(row IN LISTS rows)
    string(REGEX MATCH "\\{([0-9]+), ([0-9]+), \"([A-Za-z0-9]+)\"\\}" _ "${row}")
    string(APPEND defs "#define OXEL_TOKEN_${CMAKE_MATCH_3} ${CMAKE_MATCH_2} /* position ${CMAKE_MATCH_1} */\n")
    string(APPEND list "  ${CMAKE_MATCH_2},\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(NOT count EQUAL 36)
    message(FATAL_ERROR "position table in ${src}: found ${count} entries, expected 36")
  endif()
  file(CONFIGURE OUTPUT ${out} CONTENT
"/* Generated from src/tdx_main.cpp by tests/wine/tokens.cmake. */
#ifndef OXEL_TOKENS_H
#define OXEL_TOKENS_H
${defs}
static const int kOxelTokens[36] = {
${list}};
#endif
" @ONLY)
endfunction()
