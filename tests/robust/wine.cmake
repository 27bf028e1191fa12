# Included by the Windows build's Wine tests: the soak of soak.cpp against
# oxel.dll, shorter than the native one. The working set comes from psapi,
# a Windows system DLL.
oxel_test_host(soak SOURCES ${CMAKE_CURRENT_LIST_DIR}/soak.cpp LIBS psapi)
oxel_host_test(soak_wine HOST soak DIR soak-run ARGS 200000 300)
