# Included by the Windows build's Wine tests: the soak of soak.cpp against
# oxel.dll, shorter than the native one. The working set comes from psapi,
# a Windows system DLL.
add_executable(soak ${CMAKE_CURRENT_LIST_DIR}/soak.cpp ${PROJECT_SOURCE_DIR}/src/tdx_positions.cpp)
target_link_libraries(soak PRIVATE oxel_test_support)
target_link_options(soak PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(soak PRIVATE psapi)
oxel_warnings(soak)
add_dependencies(soak oxel_plugin)

add_test(NAME soak_wine
  COMMAND ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:soak> -DPLUGIN=$<TARGET_FILE:oxel_plugin>
          -DDIR=${CMAKE_CURRENT_BINARY_DIR}/soak-run -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
          -DARG1=200000 -DARG2=300 -P ${CMAKE_CURRENT_LIST_DIR}/../wine/run_host.cmake)
set_tests_properties(soak_wine PROPERTIES ENVIRONMENT "${OXEL_WINE_ENV}" FIXTURES_REQUIRED wine_prefix)
