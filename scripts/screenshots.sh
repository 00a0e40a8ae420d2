#!/usr/bin/env bash
# Draws the launcher's window in its set scenes, in Russian and in English,
# on a virtual X display, and saves one PNG per scene and language.
# Usage: scripts/screenshots.sh [OUT_DIR] [SCENE...]   (default build-dev/screenshots)
# Not part of the tests: the pictures are for looking at.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-build-dev/screenshots}
shift || true
[ -d build-dev ] || cmake --preset dev
cmake --build --preset dev -j 4 --target frontend_screenshots
mkdir -p "$out"
# Qt wants a private runtime directory.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/korvel-runtime-$(id -u)"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi
# A full-HD screen, so the window takes its largest size.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" \
  ./build-dev/testing/screenshots/frontend_screenshots "$out" "$@"
