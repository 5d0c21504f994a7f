# Consumers of the shared code (tests, benches) compile JUCE headers exactly as
# the plug-in's format targets do.
function(kelvo_use_shared_code target)
    target_link_libraries(${target} PRIVATE Kelvo)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Kelvo,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Kelvo,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:Kelvo,COMPILE_OPTIONS>)
endfunction()

# The product's shared code and the test and benchmark programs compile their sources in
# batches: each source alone spends most of its time parsing the JUCE headers again. The
# batch files include the sources by paths relative to themselves, so that neither the
# compiler cache's keys, the debug information nor __FILE__ in a test's failure messages
# depend on where the tree is (CMake's own unity build includes them by absolute path).
# Only sources under the folders given are batched (tests/ and bench/ unless told: the
# product's sources compiled into some test programs stay as they are), and no source
# marked SKIP_UNITY_BUILD_INCLUSION. A batch size of 0 or 1 switches it off.
set(KELVO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources compiled together in one batch, on average (0 or 1: each alone)")
# Sources that include Xlib.h: its macros (None, Bool, Status) break the C++ after them.
set(KELVO_UNITY_ALONE
    "${PROJECT_SOURCE_DIR}/tests/support/RealPointer.cpp"
    "${PROJECT_SOURCE_DIR}/tests/xci/WindowManagerAtoms.cpp")

function(kelvo_unity_sources target)
    if(KELVO_UNITY_BATCH_SIZE LESS 2)
        return()
    endif()
    set(folders ${ARGN})
    if(NOT folders)
        set(folders tests bench)
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(unity_dir "${binary_dir}/${target}_batches")
    set(kept "")
    set(batched "")
    foreach(src IN LISTS sources)
        get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${source_dir}")
        get_source_file_property(skip "${src}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        set(under FALSE)
        foreach(folder IN LISTS folders)
            set(folder_dir "${PROJECT_SOURCE_DIR}/${folder}")
            cmake_path(IS_PREFIX folder_dir "${path}" NORMALIZE in_folder)
            if(in_folder)
                set(under TRUE)
            endif()
        endforeach()
        if(path MATCHES "\\.cpp$" AND NOT skip AND NOT path IN_LIST KELVO_UNITY_ALONE AND under)
            list(APPEND batched "${path}")
        else()
            list(APPEND kept "${src}")
        endif()
    endforeach()
    list(LENGTH batched count)
    if(count LESS 2)
        return()
    endif()
    # A source's batch follows from its own name alone (a hash of its path in the tree),
    # so that adding or removing one rewrites only the batch it is in, and every other
    # batch keeps its object in the compiler cache. The number of batches is the power of
    # two nearest to count / size: it changes, reshuffling the target, only once the
    # count has grown or shrunk by about a third.
    set(batches 1)
    math(EXPR limit "${KELVO_UNITY_BATCH_SIZE} * ${KELVO_UNITY_BATCH_SIZE} * 2")
    math(EXPR square "${count} * ${count}")
    while(square GREATER_EQUAL limit)
        math(EXPR batches "${batches} * 2")
        math(EXPR limit "${limit} * 4")
    endwhile()
    foreach(batch RANGE 1 ${batches})
        set(content_${batch} "")
    endforeach()
    list(SORT batched)
    foreach(path IN LISTS batched)
        file(RELATIVE_PATH key "${PROJECT_SOURCE_DIR}" "${path}")
        string(MD5 hash "${key}")
        string(SUBSTRING "${hash}" 0 7 hash)
        math(EXPR batch "0x${hash} % ${batches} + 1")
        file(RELATIVE_PATH relative "${unity_dir}" "${path}")
        string(APPEND content_${batch} "#include \"${relative}\"\n")
    endforeach()
    set(batch_files "")
    foreach(batch RANGE 1 ${batches})
        if(content_${batch} STREQUAL "")
            continue()
        endif()
        # Written only when changed, so that configuring again rebuilds nothing.
        set(file "${unity_dir}/batch_${batch}.cpp")
        file(CONFIGURE OUTPUT "${file}" CONTENT "${content_${batch}}" @ONLY)
        list(APPEND batch_files "${file}")
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batch_files})
    # Test fixtures in anonymous namespaces are bases of the tests gtest declares; in a
    # batch GCC takes each source for a header and would warn about every one of them.
    set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
endfunction()

# kelvo_unity_build(target [folder...]): batches a target's sources under the folders
# (relative to the tree) once its folder's list file has added all of them. A deferred
# call expands its arguments only when it runs, so the arguments are put in now.
function(kelvo_unity_build target)
    set(folders "")
    foreach(folder IN LISTS ARGN)
        string(APPEND folders " [[${folder}]]")
    endforeach()
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kelvo_unity_sources [[${target}]]${folders})")
endfunction()

# The ThreadSanitizer tree builds only this target: the TSAN-marked test executables
# and the shared code under them, none of the plug-in formats.
if(KELVO_SANITIZE STREQUAL "thread" AND NOT TARGET kelvo_tsan_tests)
    add_custom_target(kelvo_tsan_tests)
endif()

# One test executable per subsystem:
#   kelvo_add_test(NAME name SOURCES ... [TSAN] [NO_SHARED_CODE] [OWN_DISPLAY] [LIBS ...]
#                  [TIMEOUT seconds] [LABELS ...] [ENVIRONMENT VAR=value ...])
# TSAN marks an executable that also runs in the ThreadSanitizer build; only those are
# registered there. OWN_DISPLAY runs each case on a virtual display of its own, for cases
# that type or click through the X server. TIMEOUT (default 120 s), LABELS and ENVIRONMENT
# apply to every case.
function(kelvo_add_test)
    cmake_parse_arguments(ARG "TSAN;NO_SHARED_CODE;OWN_DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(KELVO_SANITIZE STREQUAL "thread" AND NOT ARG_TSAN)
        return()
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    kelvo_unity_build(${ARG_NAME})
    if(NOT ARG_NO_SHARED_CODE)
        kelvo_use_shared_code(${ARG_NAME})
        target_link_libraries(${ARG_NAME} PRIVATE kelvo_test_support)
    endif()
    target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest kelvo_build_paths ${ARG_LIBS})
    if(KELVO_SANITIZE STREQUAL "thread")
        add_dependencies(kelvo_tsan_tests ${ARG_NAME})
    endif()
    if(ARG_OWN_DISPLAY)
        kelvo_use_own_display(${ARG_NAME})
    endif()
    gtest_discover_tests(${ARG_NAME}
        DISCOVERY_MODE PRE_TEST
        # Listing a test program starts a display of its own; a loaded machine takes its time.
        DISCOVERY_TIMEOUT 120
        TEST_LIST ${ARG_NAME}_TESTS
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})

    # The discovery flattens list values among its PROPERTIES (LABELS icecast;jack would
    # reach ctest as the label "icecast" and a property named "jack"), so lists are set
    # by a script that ctest reads after the discovered tests, on all of them.
    if(ARG_LABELS OR ARG_ENVIRONMENT)
        set(lists "")
        if(ARG_LABELS)
            string(APPEND lists " LABELS [==[${ARG_LABELS}]==]")
        endif()
        if(ARG_ENVIRONMENT)
            string(APPEND lists " ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]")
        endif()
        set(script "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_list_properties.cmake")
        file(WRITE "${script}"
            "if(${ARG_NAME}_TESTS)\n"
            "  set_tests_properties(\${${ARG_NAME}_TESTS} PROPERTIES${lists})\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
    endif()
endfunction()

# Keyboard focus and the pointer belong to a whole X display: cases of this executable
# each get a display of their own, so that cases running beside them cannot take their
# keys or clicks. Discovery and every case run through the wrapper.
function(kelvo_use_own_display target)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                 "${PROJECT_SOURCE_DIR}/tests/support/own-display.sh")
endfunction()
