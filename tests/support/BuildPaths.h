#pragma once

// Where this build tree put the files the tests and benchmarks use. The values live in one
// generated source (kelvo_build_paths), so that no other object, and no compiler-cache key,
// carries the tree's location: a clone at another path compiles only that file again.

namespace kelvotest::build
{
extern const char* const sourceDir;         // the source tree
extern const char* const binaryDir;         // the build tree
extern const char* const stagingDir;        // the staged installation folder
extern const char* const streamlibStageDir; // the built streaming library and its add-ons
extern const char* const fakeBassDir;       // the scriptable fake streaming library ("" when not built)
extern const char* const vst3Binary;        // the shared object inside the VST3 bundle
extern const char* const vst2Binary;
extern const char* const standaloneProgram;
extern const char* const screenshotProgram; // "" when not built
} // namespace kelvotest::build
