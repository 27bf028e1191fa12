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

set(run ${CMAKE_CURRENT_LIST_DIR}/run_host.cmake)
set(sample ${PROJECT_SOURCE_DIR}/data/600000.SH.day.csv)
set(heap_dump ${CMAKE_CURRENT_BINARY_DIR}/full-heap.positions.bin)
add_test(NAME wine_full_heap
  COMMAND ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:host_win32> -DPLUGIN=$<TARGET_FILE:oxel_plugin>
          -DDIR=${CMAKE_CURRENT_BINARY_DIR}/run-full-heap -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
          -DARG1=fullheap -DARG2=${sample} -DARG3=${heap_dump} -P ${run})
add_test(NAME wine_no_tls_index
  COMMAND ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:host_win32> -DPLUGIN=$<TARGET_FILE:oxel_plugin>
          -DDIR=${CMAKE_CURRENT_BINARY_DIR}/run-no-tls -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
          -DARG1=notls -P ${run})
add_test(NAME wine_load_cycles
  COMMAND ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:host_win32> -DPLUGIN=$<TARGET_FILE:oxel_plugin>
          -DDIR=${CMAKE_CURRENT_BINARY_DIR}/run-cycles -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
          -DARG1=cycles -DARG2=2000 -P ${run})
add_test(NAME wine_fault_sweep
  COMMAND ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:host_win32> -DPLUGIN=$<TARGET_FILE:oxel_plugin_seam>
          -DDIR=${CMAKE_CURRENT_BINARY_DIR}/run-sweep -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
          -DARG1=sweep -DARG2=${sample} -P ${run})
set_tests_properties(wine_full_heap wine_no_tls_index wine_load_cycles wine_fault_sweep PROPERTIES
  ENVIRONMENT "${OXEL_WINE_ENV}" FIXTURES_REQUIRED wine_prefix)
set_tests_properties(wine_full_heap PROPERTIES FIXTURES_SETUP wine_full_heap)

# After the heap was full, the answers are the native build's, bit for bit.
if(OXEL_NATIVE_BUILD_DIR)
  file(STRINGS ${sample} sample_rows)
  list(LENGTH sample_rows bars)
  math(EXPR bars "${bars} - 1")
  add_test(NAME wine_full_heap_matches_native
    COMMAND ${CMAKE_COMMAND} -DA=${heap_dump}
            -DB=${OXEL_NATIVE_BUILD_DIR}/tests/host/600000.SH.day.positions.bin -DBARS=${bars}
            -P ${CMAKE_CURRENT_LIST_DIR}/compare.cmake)
  set_tests_properties(wine_full_heap_matches_native PROPERTIES FIXTURES_REQUIRED wine_full_heap)
endif()
