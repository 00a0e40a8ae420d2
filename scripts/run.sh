#!/usr/bin/env bash
# Installs dependencies, builds the launcher and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target korvel-launcher
# A development run: the launcher does not update itself.
export KORVEL_LAUNCHER_DEV=1
exec ./build/launcher/korvel-launcher "$@"
