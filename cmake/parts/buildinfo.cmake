# Build information shown in the about window. It comes from the sources, not from the
# clock, so that configuring again leaves KelvoBuildInfo.h untouched and rebuilds
# nothing: the date and time (UTC) of the checked-out commit and the checkout's
# description. SOURCE_DATE_EPOCH, when set, gives the time instead (reproducible
# builds). Outside git (a source tarball) the time is that of the top CMakeLists.txt,
# which the tarball carries, and the description is "unknown".
set(KELVO_BUILD_TAG "unknown")
set(kelvo_commit_time "")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" describe --all --long
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
        OUTPUT_VARIABLE kelvo_git_tag
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE kelvo_git_result
        ERROR_QUIET)
    if(kelvo_git_result EQUAL 0 AND NOT kelvo_git_tag STREQUAL "")
        set(KELVO_BUILD_TAG "${kelvo_git_tag}")
        execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
            WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
            OUTPUT_VARIABLE kelvo_commit_time
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
    endif()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP KELVO_BUILD_DATE "%b %d %Y" UTC)
    string(TIMESTAMP KELVO_BUILD_TIME "%H:%M:%S" UTC)
elseif(kelvo_commit_time MATCHES "^[0-9]+$")
    # string(TIMESTAMP) formats SOURCE_DATE_EPOCH in place of the current time.
    set(ENV{SOURCE_DATE_EPOCH} "${kelvo_commit_time}")
    string(TIMESTAMP KELVO_BUILD_DATE "%b %d %Y" UTC)
    string(TIMESTAMP KELVO_BUILD_TIME "%H:%M:%S" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
else()
    file(TIMESTAMP "${CMAKE_SOURCE_DIR}/CMakeLists.txt" KELVO_BUILD_DATE "%b %d %Y" UTC)
    file(TIMESTAMP "${CMAKE_SOURCE_DIR}/CMakeLists.txt" KELVO_BUILD_TIME "%H:%M:%S" UTC)
endif()

# configure_file leaves an unchanged file's time alone.
set(KELVO_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/cmake/KelvoBuildInfo.h.in" "${KELVO_GENERATED_DIR}/KelvoBuildInfo.h" @ONLY)
target_include_directories(Kelvo PUBLIC "${KELVO_GENERATED_DIR}")
