# The player's benchmark drives the scriptable fake streaming library; its targets are
# made after the parts are read, so the wiring runs at the end of the top directory.
function(kelvo_probe_wire_fake_library)
    if(TARGET kelvo_process_bench)
        if(TARGET fakebass)
            add_dependencies(kelvo_process_bench fakebass)
        endif()
    endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL kelvo_probe_wire_fake_library)
