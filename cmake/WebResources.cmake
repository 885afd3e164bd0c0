# The page is compiled into the plug-in: every file below WebUI/ becomes a BinaryData entry.
file(GLOB_RECURSE tollvane_web_files CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/WebUI/*")
list(FILTER tollvane_web_files EXCLUDE REGEX "/\\.[^/]*$")

juce_add_binary_data(TollvaneWebResources
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${tollvane_web_files})
set_target_properties(TollvaneWebResources PROPERTIES POSITION_INDEPENDENT_CODE ON)
