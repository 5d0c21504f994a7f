# The desktop menu entry. Included by the install rules, and run on its own by the
# install tests to see the entry of the other install mode:
#   cmake -DKELVO_DESKTOP_OUTPUT=<file> -DKELVO_DESKTOP_PROGRAM=<path>
#         [-DKELVO_DESKTOP_INSTALL_DIR=<folder>] -P KelvoDesktopEntry.cmake

set(KELVO_DESKTOP_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/../resources/desktop/kelvo.desktop.in")

# One argument of an Exec line: quoted only when it needs to be, with the characters
# the desktop entry format reserves escaped, so a path with spaces stays one argument.
function(kelvo_desktop_exec_argument text out)
    if(text MATCHES "^[A-Za-z0-9_./=+-]+$")
        set(${out} "${text}" PARENT_SCOPE)
        return()
    endif()
    string(REPLACE "\\" "\\\\\\\\" text "${text}")
    string(REPLACE "\"" "\\\\\"" text "${text}")
    string(REPLACE "`" "\\\\`" text "${text}")
    string(REPLACE "$" "\\\\$" text "${text}")
    string(REPLACE "%" "%%" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Writes the entry for the installed program. A menu entry never reads ~/.profile, so
# an install outside /opt names its shared folder in the entry itself.
function(kelvo_write_desktop_entry output program install_dir)
    kelvo_desktop_exec_argument("${program}" exec)
    if(install_dir)
        kelvo_desktop_exec_argument("KELVO_INSTALL_DIR=${install_dir}" variable)
        set(exec "env ${variable} ${exec}")
    endif()
    set(KELVO_DESKTOP_EXEC "${exec}")
    configure_file("${KELVO_DESKTOP_TEMPLATE}" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND KELVO_DESKTOP_OUTPUT)
    kelvo_write_desktop_entry("${KELVO_DESKTOP_OUTPUT}" "${KELVO_DESKTOP_PROGRAM}" "${KELVO_DESKTOP_INSTALL_DIR}")
endif()
