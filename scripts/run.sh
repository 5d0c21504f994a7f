#!/usr/bin/env bash
# Sets up, builds and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh build -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF

exec build/Kelvo_artefacts/RelWithDebInfo/Standalone/Kelvo "$@"
