#!/usr/bin/env bash
# Installs dependencies, builds the launcher and starts it. Without a display
# (and without a chosen Qt platform) the window runs on a virtual one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target korvel-launcher
# A development run: the launcher does not update itself.
export KORVEL_LAUNCHER_DEV=1
# Qt wants a private runtime directory; sessions without one get their own.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/korvel-runtime-$(id -u)"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi
launcher=./build/launcher/korvel-launcher
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the window on a virtual display (xvfb-run)"
  exec xvfb-run -a "$launcher" "$@"
fi
exec "$launcher" "$@"
