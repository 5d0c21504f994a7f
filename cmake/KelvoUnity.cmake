# Sources compiled in batches: each generated file includes a few sources, so the JUCE
# headers they all start with are parsed once per batch instead of once per source.
# CMake's own unity builds name every source by its absolute path, which puts the clone's
# location into the compiler cache's keys and the debug information; these batches name
# them relative to the batch file, so a clone at another path still hits the cache and a
# debugger finds the sources of the tree it runs in.
set(KELVO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per compiled batch; 1 compiles each source alone")

# kelvo_add_batched_sources(<target> <source>...)
# Adds the sources to the target in batches, in the order given. A source that cannot
# share a translation unit is added on its own with SKIP_UNITY_BUILD_INCLUSION set.
function(kelvo_add_batched_sources target)
    if(KELVO_UNITY_BATCH_SIZE LESS_EQUAL 1)
        target_sources(${target} PRIVATE ${ARGN})
        return()
    endif()
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches")
    set(batch "")
    set(count 0)
    set(index 0)
    set(generated "")
    set(batched "")
    foreach(src IN LISTS ARGN ITEMS "")
        if(NOT src STREQUAL "")
            get_filename_component(src "${src}" ABSOLUTE)
            get_source_file_property(alone "${src}" SKIP_UNITY_BUILD_INCLUSION)
            if(alone)
                target_sources(${target} PRIVATE "${src}")
                continue()
            endif()
            list(APPEND batched "${src}")
            file(RELATIVE_PATH rel "${dir}" "${src}")
            string(APPEND batch "#include \"${rel}\"\n")
            math(EXPR count "${count} + 1")
        endif()
        if(count GREATER 0 AND (count EQUAL KELVO_UNITY_BATCH_SIZE OR src STREQUAL ""))
            set(out "${dir}/batch_${index}.cpp")
            # Written only when the text changes, so that configuring again rebuilds nothing.
            file(CONFIGURE OUTPUT "${out}" CONTENT "${batch}" @ONLY)
            list(APPEND generated "${out}")
            math(EXPR index "${index} + 1")
            set(batch "")
            set(count 0)
        endif()
    endforeach()
    target_sources(${target} PRIVATE ${generated})
    # The sources stay in the project for editors, compiled through their batches only.
    target_sources(${target} PRIVATE ${batched})
    set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()
