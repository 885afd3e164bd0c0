# The program the plug-in's web view runs in (Source/WebViewHelper). It lies beside the plug-in's
# binary in each bundle, so it is installed and moved with the bundle; the patched web view finds it
# there by the name JUCE_WEB_BROWSER_HELPER. A file of its own rather than one embedded and written
# out on first use: nothing is written at run time, the bundle stays read-only, and a missing or
# damaged helper is plain to see.
set(TOLLVANE_WEBVIEW_HELPER_NAME "TollvaneWebView")

juce_add_console_app(TollvaneWebViewHelper
    PRODUCT_NAME "${TOLLVANE_WEBVIEW_HELPER_NAME}"
    NEEDS_WEB_BROWSER TRUE
    NEEDS_CURL FALSE)
set_target_properties(TollvaneWebViewHelper PROPERTIES OUTPUT_NAME "${TOLLVANE_WEBVIEW_HELPER_NAME}")
target_sources(TollvaneWebViewHelper PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/Source/WebViewHelper/Main.cpp")
target_compile_definitions(TollvaneWebViewHelper PRIVATE
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0)
target_link_libraries(TollvaneWebViewHelper PRIVATE juce::juce_gui_extra)

target_compile_definitions(Tollvane PUBLIC JUCE_WEB_BROWSER_HELPER="${TOLLVANE_WEBVIEW_HELPER_NAME}")

# Into every bundle, beside the plug-in's binary. A new helper relinks the plug-in, so the copy in
# the bundle is never older than the helper.
foreach(format IN ITEMS VST3 LV2)
    if(TARGET Tollvane_${format})
        add_dependencies(Tollvane_${format} TollvaneWebViewHelper)
        set_property(TARGET Tollvane_${format} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:TollvaneWebViewHelper>")
        add_custom_command(TARGET Tollvane_${format} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:TollvaneWebViewHelper>" "$<TARGET_FILE_DIR:Tollvane_${format}>/"
            VERBATIM)
    endif()
endforeach()
