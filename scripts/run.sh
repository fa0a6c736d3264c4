#!/usr/bin/env bash
# Installs what is missing, builds the desktop program and starts it.
# Usage: scripts/run.sh [--demo] [FILE.ksr]
#   --demo   simulated meters instead of real ones (a TQ6 on USB, a TQ4 on COM3, a TQ6 on COM4)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); without one, use build/tools/kestrion-cli/kestrion-cli (see README, \"Command line\")." >&2
  exit 1
fi

"$here/scripts/setup-debian.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target kestrion kestrion-cli
exec "$build/ui/kestrion" "$@"
