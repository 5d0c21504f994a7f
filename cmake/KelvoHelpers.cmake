# Consumers of the shared code (tests, benches) compile JUCE headers exactly as
# the plug-in's format targets do.
function(kelvo_use_shared_code target)
    target_link_libraries(${target} PRIVATE Kelvo)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Kelvo,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Kelvo,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:Kelvo,COMPILE_OPTIONS>)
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
