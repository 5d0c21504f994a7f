# The paths of the build's own files that test and benchmark programs use, in one small
# generated source (declared in tests/support/BuildPaths.h). Kept out of compile
# definitions so that the other objects are the same in a clone at any path and the
# compiler cache reuses them; the targets and folders are looked up when the build files
# are generated, after every directory has been read.
function(kelvo_write_build_paths)
    if(NOT TARGET kelvo_build_paths)
        return()
    endif()
    set(fakebass "$<$<TARGET_EXISTS:fakebass>:$<TARGET_FILE_DIR:fakebass>>")
    set(screenshot "$<$<TARGET_EXISTS:kelvo_screenshot>:$<TARGET_FILE:kelvo_screenshot>>")
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/kelvo_build_paths.cpp" CONTENT
"#include \"support/BuildPaths.h\"

namespace kelvotest::build
{
const char* const sourceDir = \"${CMAKE_SOURCE_DIR}\";
const char* const binaryDir = \"${CMAKE_BINARY_DIR}\";
const char* const stagingDir = \"${KELVO_STAGING_DIR}\";
const char* const streamlibStageDir = \"${KELVO_STREAMLIB_STAGE_DIR}\";
const char* const fakeBassDir = \"${fakebass}\";
const char* const vst3Binary = \"$<TARGET_FILE:Kelvo_VST3>\";
const char* const vst2Binary = \"$<TARGET_FILE:Kelvo_VST>\";
const char* const standaloneProgram = \"$<TARGET_FILE:Kelvo_Standalone>\";
const char* const screenshotProgram = \"${screenshot}\";
} // namespace kelvotest::build
")
endfunction()

if(KELVO_BUILD_TESTS OR KELVO_BUILD_BENCH)
    add_library(kelvo_build_paths STATIC "${CMAKE_BINARY_DIR}/kelvo_build_paths.cpp")
    target_include_directories(kelvo_build_paths PUBLIC "${CMAKE_SOURCE_DIR}/tests")
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL kelvo_write_build_paths)
endif()
