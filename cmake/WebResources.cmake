# The page is compiled into the plug-in: every file below WebUI/ becomes a BinaryData entry.
file(GLOB_RECURSE tollvane_web_files CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/WebUI/*")
list(FILTER tollvane_web_files EXCLUDE REGEX "/\\.[^/]*$")

# JUCE's frontend library comes from npm (pinned by package-lock.json) and is served as
# js/juce/index.js and js/juce/check_native_interop.js; its BinaryData names are index_js and
# check_native_interop_js. The files are copied unchanged; a changed package is copied again.
set(tollvane_frontend_dir "${CMAKE_CURRENT_SOURCE_DIR}/node_modules/juce-framework-frontend-mirror")
set(tollvane_frontend_copy "${CMAKE_CURRENT_BINARY_DIR}/web/js/juce")
foreach(frontend_file IN ITEMS index.js check_native_interop.js)
    if(NOT EXISTS "${tollvane_frontend_dir}/${frontend_file}")
        message(FATAL_ERROR "${tollvane_frontend_dir}/${frontend_file} is missing: run scripts/setup (npm ci) first")
    endif()
    configure_file("${tollvane_frontend_dir}/${frontend_file}" "${tollvane_frontend_copy}/${frontend_file}" COPYONLY)
    list(APPEND tollvane_web_files "${tollvane_frontend_copy}/${frontend_file}")
endforeach()

# The resource table lists the page first, then its files in the order the page asks for them;
# anything else in the web folder follows.
set(tollvane_web_files_ordered
    "${CMAKE_CURRENT_SOURCE_DIR}/WebUI/index.html"
    "${tollvane_frontend_copy}/index.js"
    "${tollvane_frontend_copy}/check_native_interop.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/WebUI/img/snail.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/WebUI/js/tuning-panel.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/WebUI/css/tuning-panel.css")
list(REMOVE_ITEM tollvane_web_files ${tollvane_web_files_ordered})
list(PREPEND tollvane_web_files ${tollvane_web_files_ordered})

juce_add_binary_data(TollvaneWebResources
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${tollvane_web_files})
set_target_properties(TollvaneWebResources PROPERTIES POSITION_INDEPENDENT_CODE ON)

# JUCE's rule regenerates the table only when the list of files changes; an edited page must
# regenerate it too.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_TollvaneWebResources/JuceLibraryCode/BinaryData1.cpp"
    APPEND DEPENDS ${tollvane_web_files})
