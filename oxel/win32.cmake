# win32.cmake: what oxel.exe needs in the 32-bit Windows cross build.
#
# CLI11 and nlohmann-json are header-only: the build machine's copies serve
# (their headers only, never the rest of its include folder, which belongs
# to another C library).
find_path(OXEL_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include /usr/local/include
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(OXEL_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_hdr ${CMAKE_CURRENT_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${_hdr})
file(CREATE_LINK ${OXEL_CLI11_INCLUDE}/CLI ${_hdr}/CLI SYMBOLIC)
file(CREATE_LINK ${OXEL_JSON_INCLUDE}/nlohmann ${_hdr}/nlohmann SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${_hdr})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_hdr})

# The core (the position table, the signal routine and its output
# conversion), for the scan and the names: the same library as the DLL's,
# linked into the executable, so that the DLL keeps RegisterTdxFunc as its
# only export. The executable has no copy of the host interface; the DLL
# answers every request through the host's table.
add_library(oxel_linked_core INTERFACE)
target_link_libraries(oxel_linked_core INTERFACE oxel_core)
target_compile_definitions(oxel_linked_core INTERFACE OXEL_LINKED_CORE=1)
