# Included by tests/wine: the DLL in a host that is short of memory or of
# TLS indexes, loaded and unloaded many times with failed allocations, and
# the sweep of every allocation failing, all under Wine.
target_link_libraries(host_win32 PRIVATE psapi)

# A test-only build of the DLL: the same sources, also exporting the
# allocation seam's controls and the module reset (oxel_seam.def), so that
# the sweep runs against the 32-bit runtime. It is never shipped: it lies in
# a folder of its own under the shipped file name, and the host loads it as
# it loads oxel.dll. dll_exports_imports checks that the shipped DLL still
# exports RegisterTdxFunc alone.
add_library(oxel_plugin_seam SHARED ${PROJECT_SOURCE_DIR}/src/tdx_main.cpp
            ${PROJECT_SOURCE_DIR}/src/tdx_probe.cpp
            ${PROJECT_SOURCE_DIR}/src/platform_win32.cpp ${CMAKE_CURRENT_LIST_DIR}/oxel_seam.def)
set_target_properties(oxel_plugin_seam PROPERTIES
  OUTPUT_NAME oxel PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/seam
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/seam
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_options(oxel_plugin_seam PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(oxel_plugin_seam PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,oxel_core>)
target_include_directories(oxel_plugin_seam PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(oxel_plugin_seam PRIVATE oxel_fp)
target_compile_options(oxel_plugin_seam PRIVATE -fno-exceptions -fno-rtti ${OXEL_OPT_FLAGS})
oxel_warnings(oxel_plugin_seam)
add_dependencies(host_win32 oxel_plugin_seam)

set(heap_dump ${CMAKE_CURRENT_BINARY_DIR}/full-heap.positions.bin)
oxel_host_test(wine_full_heap HOST host_win32 DIR run-full-heap
               ARGS fullheap ${sample} ${heap_dump})
oxel_host_test(wine_no_tls_index HOST host_win32 DIR run-no-tls ARGS notls)
oxel_host_test(wine_load_cycles HOST host_win32 DIR run-cycles ARGS cycles 2000)
oxel_host_test(wine_fault_sweep HOST host_win32 PLUGIN oxel_plugin_seam DIR run-sweep
               ARGS sweep ${sample})
set_tests_properties(wine_full_heap PROPERTIES FIXTURES_SETUP wine_full_heap)

# After the heap was full, the answers are the native build's, bit for bit.
oxel_matches_native(wine_full_heap_matches_native ${heap_dump} wine_full_heap)
