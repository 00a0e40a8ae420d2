#!/usr/bin/env bash
# Draws the launcher's window in its set scenes, in Russian and in English,
# on a virtual X display, and saves one PNG per scene and language; then runs
# the player's journey through the whole launcher against the loopback test
# world once per language, saving a PNG after each step.
# Usage: scripts/screenshots.sh [OUT_DIR] [SCENE...]   (default build-dev/screenshots)
#   With scenes named, only those are drawn; the scene "journey" is the
#   journey (both languages; "journey-en" or "journey-ru" for one).
# Not part of the tests: the pictures are for looking at.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-build-dev/screenshots}
shift || true
scenes=()
journey=()
if [ $# -eq 0 ]; then
  journey=(en ru)
fi
for name in "$@"; do
  case "$name" in
    journey) journey+=(en ru) ;;
    journey-en | journey-ru) journey+=("${name#journey-}") ;;
    *) scenes+=("$name") ;;
  esac
done
targets=()
if [ $# -eq 0 ] || [ ${#scenes[@]} -gt 0 ]; then targets+=(frontend_screenshots); fi
if [ ${#journey[@]} -gt 0 ]; then targets+=(world_journey_shots); fi
[ -d build-dev ] || cmake --preset dev
cmake --build --preset dev -j 4 --target "${targets[@]}"
mkdir -p "$out"
# Qt wants a private runtime directory.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/korvel-runtime-$(id -u)"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi
# A full-HD screen, so the window takes its largest size.
shoot() {
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
}
status=0
if [ $# -eq 0 ] || [ ${#scenes[@]} -gt 0 ]; then
  shoot ./build-dev/testing/screenshots/frontend_screenshots "$out" "${scenes[@]}" || status=$?
fi
if [ ${#journey[@]} -gt 0 ]; then
  shoot ./build-dev/testing/world/journey/world_journey_shots "$out" "${journey[@]}" || status=$?
fi
exit "$status"
