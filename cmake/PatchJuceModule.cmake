# Debian's JUCE 7.0.5 modules are read-only system files. A fix we need in one of them is made in
# a copy of that module inside the build tree, and the module's target is pointed at the copy.
# Each fix is a script of its own, cmake/patches/<fix>.cmake, saying why it exists and making the
# call, with its texts in the folder of the same name. cmake/patches/webview-poll-timeout.cmake:
#
#   tollvane_patch_juce_module(MODULE juce_gui_extra
#       FILE native/juce_linux_X11_WebBrowserComponent.cpp
#       OLD cmake/patches/webview-poll-timeout/poll.old
#       NEW cmake/patches/webview-poll-timeout/poll.new)
#
# OLD and NEW are files holding the exact text to find and its replacement (C++ is full of
# semicolons, which CMake would take for list separators). One call makes one replacement; call
# again for the next one in the same file. Every replaced text must occur in the file: configuration stops with an error if JUCE changed
# underneath us, rather than silently building the unpatched code.

set(TOLLVANE_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/juce_patched")

function(_tollvane_copy_juce_module module)
    set(source_dir "${JUCE_MODULES_DIR}/${module}")
    set(dest_dir "${TOLLVANE_PATCHED_JUCE_DIR}/${module}")
    get_property(done GLOBAL PROPERTY TOLLVANE_PATCHED_${module})
    if(done)
        return()
    endif()
    if(NOT EXISTS "${source_dir}")
        message(FATAL_ERROR "JUCE module ${module} not found in ${JUCE_MODULES_DIR}")
    endif()
    # Copy only files that are missing or differ, so an unchanged tree never triggers a rebuild.
    file(GLOB_RECURSE files RELATIVE "${source_dir}" "${source_dir}/*")
    foreach(f IN LISTS files)
        set(pristine "${TOLLVANE_PATCHED_JUCE_DIR}/.pristine/${module}/${f}")
        if(NOT EXISTS "${pristine}")
            get_filename_component(d "${pristine}" DIRECTORY)
            file(COPY "${source_dir}/${f}" DESTINATION "${d}")
        endif()
        if(NOT EXISTS "${dest_dir}/${f}")
            get_filename_component(d "${dest_dir}/${f}" DIRECTORY)
            file(COPY "${source_dir}/${f}" DESTINATION "${d}")
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY TOLLVANE_PATCHED_${module} TRUE)

    # Sources of the module target now come from the copy; the copy's parent folder goes first on
    # the include path, so <module/...> headers resolve to the patched files everywhere.
    foreach(target IN ITEMS ${module} juce_audio_plugin_client_VST3 juce_audio_plugin_client_LV2
                            juce_audio_plugin_client_Standalone juce_audio_plugin_client_AU
                            juce_audio_plugin_client_utils)
        if(TARGET ${target})
            get_target_property(srcs ${target} INTERFACE_SOURCES)
            if(srcs)
                string(REPLACE "${JUCE_MODULES_DIR}/${module}/" "${dest_dir}/" srcs "${srcs}")
                set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${srcs}")
            endif()
        endif()
    endforeach()
    target_include_directories(${module} BEFORE INTERFACE "${TOLLVANE_PATCHED_JUCE_DIR}")
    # Every JUCE module also puts the system modules folder on the interface include path, and
    # whichever comes first in a target's link order wins, so the line above alone does not
    # redirect <module/...> headers. Targets made from here on (the plug-in and everything built
    # on it) put the copy ahead of all of them.
    include_directories(BEFORE "${TOLLVANE_PATCHED_JUCE_DIR}")
endfunction()

function(tollvane_patch_juce_module)
    cmake_parse_arguments(ARG "" "MODULE;FILE;OLD;NEW" "" ${ARGN})
    _tollvane_copy_juce_module(${ARG_MODULE})

    set(pristine "${TOLLVANE_PATCHED_JUCE_DIR}/.pristine/${ARG_MODULE}/${ARG_FILE}")
    set(target_file "${TOLLVANE_PATCHED_JUCE_DIR}/${ARG_MODULE}/${ARG_FILE}")
    # Several patches may touch one file: start from what earlier calls in this run produced.
    get_property(started GLOBAL PROPERTY "TOLLVANE_PATCHING_${ARG_MODULE}/${ARG_FILE}")
    if(started)
        get_property(content GLOBAL PROPERTY "TOLLVANE_PATCHED_TEXT_${ARG_MODULE}/${ARG_FILE}")
    else()
        file(READ "${pristine}" content)
    endif()

    get_filename_component(old_file "${ARG_OLD}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    get_filename_component(new_file "${ARG_NEW}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${old_file}" "${new_file}")
    file(READ "${old_file}" old)
    file(READ "${new_file}" new)
    string(FIND "${content}" "${old}" pos)
    if(pos EQUAL -1)
        message(FATAL_ERROR "JUCE patch for ${ARG_MODULE}/${ARG_FILE}: the text of ${ARG_OLD} was not found")
    endif()
    string(REPLACE "${old}" "${new}" content "${content}")

    set_property(GLOBAL PROPERTY "TOLLVANE_PATCHING_${ARG_MODULE}/${ARG_FILE}" TRUE)
    set_property(GLOBAL PROPERTY "TOLLVANE_PATCHED_TEXT_${ARG_MODULE}/${ARG_FILE}" "${content}")

    set(current "")
    if(EXISTS "${target_file}")
        file(READ "${target_file}" current)
    endif()
    if(NOT current STREQUAL content)
        file(WRITE "${target_file}" "${content}")
    endif()
endfunction()
