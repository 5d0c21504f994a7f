#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, then the ThreadSanitizer build of
# the cross-thread tests. Stops at the first failure and prints each phase's time.
set -euo pipefail
cd "$(dirname "$0")/.."

phase_start=0
phase() { phase_name=$1; phase_start=$(date +%s); echo "=== $phase_name"; }
phase_done() { echo "=== $phase_name: $(( $(date +%s) - phase_start )) s"; }

jobs=$(nproc)
# One virtual display for the whole run. Without -noreset it resets whenever its last
# client leaves, and a test connecting at that moment dies of a broken pipe.
xvfb=(bash scripts/xvfb.sh -s "-screen 0 1280x1024x24 -noreset")

phase setup;      bash scripts/setup.sh;                                   phase_done
# Tests and benchmarks switched on explicitly: scripts/run.sh configures build/ without them.
phase build
mkdir -p build
bash scripts/build.sh build -DKELVO_BUILD_TESTS=ON -DKELVO_BUILD_BENCH=ON 2>&1 | tee build/build.log
# The tree builds without warnings; a new one fails the run here rather than scrolling by.
if grep -q "warning:" build/build.log; then
    echo "=== build: the compiler warned:"; grep "warning:" build/build.log; exit 1
fi
phase_done
phase test;       "${xvfb[@]}" ctest --test-dir build -j"$jobs" --output-on-failure; phase_done
# The sanitizer tree builds only the cross-thread test executables, not the plug-ins.
phase build-tsan; KELVO_BUILD_TARGET=kelvo_tsan_tests bash scripts/build.sh build-tsan \
                      -DKELVO_SANITIZE=thread -DKELVO_BUILD_TESTS=ON -DKELVO_BUILD_BENCH=OFF; phase_done
phase test-tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    "${xvfb[@]}" ctest --test-dir build-tsan -j"$jobs" --output-on-failure
phase_done
