# Installation layout and the staging folder.
#
# The staging folder in the build tree is laid out exactly like the installation
# folder (/opt/Wembrik/Kelvo): the streaming library, its add-ons and
# Library/Impulses. scripts/run.sh points KELVO_INSTALL_DIR at it, so a fresh
# clone plays without root and without touching /opt.

option(KELVO_INSTALL_USER "Install the plug-ins and shared files for the current user only" OFF)

set(KELVO_STAGING_DIR "${CMAKE_BINARY_DIR}/staging" CACHE INTERNAL "")

# Every shared library built under streamlib/ belongs in the installation folder.
function(kelvo_collect_shared_libraries dir out)
    set(result "")
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
            list(APPEND result ${t})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        kelvo_collect_shared_libraries("${sub}" sub_result)
        list(APPEND result ${sub_result})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

set(KELVO_STREAMLIB_TARGETS "")
if(EXISTS "${CMAKE_SOURCE_DIR}/streamlib/CMakeLists.txt")
    kelvo_collect_shared_libraries("${CMAKE_SOURCE_DIR}/streamlib" KELVO_STREAMLIB_TARGETS)
endif()

set(stage_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory "${KELVO_STAGING_DIR}/Library"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${KELVO_STAGING_DIR}/Library/Impulses"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_SOURCE_DIR}/factory/Library/Impulses"
            "${KELVO_STAGING_DIR}/Library/Impulses")
foreach(lib IN LISTS KELVO_STREAMLIB_TARGETS)
    list(APPEND stage_commands
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${lib}>" "${KELVO_STAGING_DIR}/")
endforeach()

# Staged again only when an input changed (the folder's own time covers a removed
# impulse response), so that a build with nothing changed does no work.
file(GLOB KELVO_FACTORY_IMPULSES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/factory/Library/Impulses/*.wav")
set(KELVO_STAGING_STAMP "${CMAKE_BINARY_DIR}/CMakeFiles/kelvo_staging.stamp")
add_custom_command(OUTPUT "${KELVO_STAGING_STAMP}"
    ${stage_commands}
    COMMAND ${CMAKE_COMMAND} -E touch "${KELVO_STAGING_STAMP}"
    DEPENDS "${CMAKE_SOURCE_DIR}/factory/Library/Impulses" ${KELVO_FACTORY_IMPULSES} ${KELVO_STREAMLIB_TARGETS}
    COMMENT "Staging the installation folder in ${KELVO_STAGING_DIR}"
    VERBATIM)
add_custom_target(kelvo_staging ALL DEPENDS "${KELVO_STAGING_STAMP}")

# Install destinations. Absolute paths still honour DESTDIR.
if(KELVO_INSTALL_USER)
    set(KELVO_SHARED_DEST "$ENV{HOME}/.local/share/Wembrik/Kelvo")
    set(KELVO_VST3_DEST "$ENV{HOME}/.vst3")
    set(KELVO_VST_DEST "$ENV{HOME}/.vst")
    set(KELVO_BIN_DEST "$ENV{HOME}/.local/bin")
else()
    set(KELVO_SHARED_DEST "/opt/Wembrik/Kelvo")
    set(KELVO_VST3_DEST "lib/vst3")
    set(KELVO_VST_DEST "lib/vst")
    set(KELVO_BIN_DEST "bin")
endif()

# The desktop menu entry and its icon in three sizes.
include("${CMAKE_SOURCE_DIR}/cmake/KelvoDesktopEntry.cmake")
if(KELVO_INSTALL_USER)
    set(KELVO_DESKTOP_DEST "$ENV{HOME}/.local/share/applications")
    set(KELVO_ICONS_DEST "$ENV{HOME}/.local/share/icons/hicolor")
    set(KELVO_DESKTOP_PROGRAM "${KELVO_BIN_DEST}/Kelvo")
    set(KELVO_DESKTOP_INSTALL_DIR "${KELVO_SHARED_DEST}")
else()
    set(KELVO_DESKTOP_DEST "share/applications")
    set(KELVO_ICONS_DEST "share/icons/hicolor")
    set(KELVO_DESKTOP_PROGRAM "${CMAKE_INSTALL_PREFIX}/${KELVO_BIN_DEST}/Kelvo")
    set(KELVO_DESKTOP_INSTALL_DIR "")
endif()
set(KELVO_DESKTOP_FILE "${CMAKE_BINARY_DIR}/desktop/kelvo.desktop")
kelvo_write_desktop_entry("${KELVO_DESKTOP_FILE}" "${KELVO_DESKTOP_PROGRAM}" "${KELVO_DESKTOP_INSTALL_DIR}")

if(NOT KELVO_SANITIZE STREQUAL "thread")
    # The bundle folder is two levels above the module (Kelvo.vst3/Contents/x86_64-linux).
    install(DIRECTORY "$<TARGET_FILE_DIR:Kelvo_VST3>/../../"
        DESTINATION "${KELVO_VST3_DEST}/Kelvo.vst3"
        USE_SOURCE_PERMISSIONS)
    install(TARGETS Kelvo_VST LIBRARY DESTINATION "${KELVO_VST_DEST}")
    install(TARGETS Kelvo_Standalone RUNTIME DESTINATION "${KELVO_BIN_DEST}")
    foreach(lib IN LISTS KELVO_STREAMLIB_TARGETS)
        install(TARGETS ${lib} LIBRARY DESTINATION "${KELVO_SHARED_DEST}")
    endforeach()
    install(DIRECTORY "${CMAKE_SOURCE_DIR}/factory/Library/Impulses"
        DESTINATION "${KELVO_SHARED_DEST}/Library"
        FILES_MATCHING PATTERN "*.wav")
    install(FILES "${KELVO_DESKTOP_FILE}" DESTINATION "${KELVO_DESKTOP_DEST}")
    foreach(size IN ITEMS 128 256 512)
        install(FILES "${CMAKE_SOURCE_DIR}/resources/product/Kelvo_${size}.png"
            DESTINATION "${KELVO_ICONS_DEST}/${size}x${size}/apps"
            RENAME kelvo.png)
    endforeach()
endif()
