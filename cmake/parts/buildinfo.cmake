# Build information shown in the about window: the configure time (string(TIMESTAMP)
# honours SOURCE_DATE_EPOCH for reproducible builds) and the checkout's description,
# or "unknown" outside git.
string(TIMESTAMP KELVO_BUILD_DATE "%b %d %Y")
string(TIMESTAMP KELVO_BUILD_TIME "%H:%M:%S")

set(KELVO_BUILD_TAG "unknown")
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
    endif()
endif()

set(KELVO_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/cmake/KelvoBuildInfo.h.in" "${KELVO_GENERATED_DIR}/KelvoBuildInfo.h" @ONLY)
target_include_directories(Kelvo PUBLIC "${KELVO_GENERATED_DIR}")
