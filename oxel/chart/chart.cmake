# chart.cmake: the chart writer, oxel_chart. The page template and the
# charting library (lightweight-charts, installed by npm from the pinned
# package-lock.json) are embedded in the library, so `oxel chart` writes
# pages that open offline with nothing beside them.
#
# Set OXEL_CHART_JS to a copy of lightweight-charts.standalone.production.js
# to build without npm (for a machine with no registry).

set(OXEL_CHART_JS "" CACHE FILEPATH
    "lightweight-charts standalone script to embed instead of installing it with npm")

set(_chart_dir ${CMAKE_CURRENT_LIST_DIR})
set(_chart_npm ${CMAKE_CURRENT_BINARY_DIR}/chart_npm)
if(OXEL_CHART_JS)
  set(_chart_js ${OXEL_CHART_JS})
  set(_chart_js_dep ${OXEL_CHART_JS})
else()
  find_program(OXEL_NPM npm)
  if(NOT OXEL_NPM)
    message(FATAL_ERROR "oxel chart needs npm to install lightweight-charts "
                        "(apt-get install npm), or OXEL_CHART_JS set to its standalone script")
  endif()
  set(_chart_js ${_chart_npm}/node_modules/lightweight-charts/dist/lightweight-charts.standalone.production.js)
  # npm gives the installed files a fixed old date, so a stamp marks the install.
  set(_chart_js_dep ${_chart_npm}/npm-ci.stamp)
  file(MAKE_DIRECTORY ${_chart_npm})
  add_custom_command(
    OUTPUT ${_chart_js_dep}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            ${_chart_dir}/package.json ${_chart_dir}/package-lock.json ${_chart_npm}
    COMMAND ${OXEL_NPM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${_chart_js_dep}
    WORKING_DIRECTORY ${_chart_npm}
    DEPENDS ${_chart_dir}/package.json ${_chart_dir}/package-lock.json
    COMMENT "Installing lightweight-charts (npm ci)"
    VERBATIM)
endif()

add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/chart_assets.cpp
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${_chart_dir}/chart_template.html -DLIBRARY=${_chart_js}
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/chart_assets.cpp -P ${_chart_dir}/chart_embed.cmake
  DEPENDS ${_chart_dir}/chart_template.html ${_chart_dir}/chart_embed.cmake ${_chart_js_dep}
  COMMENT "Embedding the chart page and lightweight-charts"
  VERBATIM)

if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json 3 REQUIRED)
endif()
add_library(oxel_chart STATIC ${_chart_dir}/chart.cpp ${CMAKE_CURRENT_BINARY_DIR}/chart_assets.cpp)
target_include_directories(oxel_chart PUBLIC ${_chart_dir}/.. ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(oxel_chart PRIVATE oxel_io nlohmann_json::nlohmann_json)
oxel_warnings(oxel_chart)
