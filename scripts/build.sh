#!/usr/bin/env bash
# Configures and builds one build tree: build.sh <dir> [extra cmake args...]
# KELVO_BUILD_TARGET, when set, builds only that target instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=$1; shift
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$dir" --parallel "$(nproc)" ${KELVO_BUILD_TARGET:+--target "$KELVO_BUILD_TARGET"}
