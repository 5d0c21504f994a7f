#!/usr/bin/env bash
# Sets up, builds and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh build -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF

# The build stages the streaming library and the factory impulse responses like an
# installation folder; use it unless the caller points somewhere else.
export KELVO_INSTALL_DIR="${KELVO_INSTALL_DIR:-$PWD/build/staging}"
exec build/Kelvo_artefacts/RelWithDebInfo/Standalone/Kelvo "$@"
