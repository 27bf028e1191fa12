# Included by the Windows build's Wine tests: the primitives must give the
# same bits there as in the Linux build. prims_dump runs every primitive
# over fixed inputs; the Windows copy runs under Wine and its file is
# compared byte for byte with the native copy's (OXEL_NATIVE_BUILD_DIR).
add_executable(prims_dump ${CMAKE_CURRENT_LIST_DIR}/prims_dump.cpp)
target_link_libraries(prims_dump PRIVATE oxel_core)
target_link_libraries(prims_dump PRIVATE oxel_fp)
target_link_options(prims_dump PRIVATE -static -static-libgcc -static-libstdc++)
oxel_warnings(prims_dump)

add_test(NAME prims_wine_matches_native
  COMMAND ${CMAKE_COMMAND} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR} -DWIN_DUMP=$<TARGET_FILE:prims_dump>
          -DNATIVE_DIR=${OXEL_NATIVE_BUILD_DIR} -DDIR=${CMAKE_CURRENT_BINARY_DIR}/prims-dump
          -P ${CMAKE_CURRENT_LIST_DIR}/dump_compare.cmake)
set_tests_properties(prims_wine_matches_native PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
if(DEFINED OXEL_WINE_ENV)
  set_tests_properties(prims_wine_matches_native PROPERTIES
    ENVIRONMENT "${OXEL_WINE_ENV}" FIXTURES_REQUIRED wine_prefix)
else()
  set_tests_properties(prims_wine_matches_native PROPERTIES ENVIRONMENT WINEDEBUG=-all)
endif()
