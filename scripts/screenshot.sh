#!/usr/bin/env bash
# Makes the README's screenshot (docs/screenshot-demo.png): the main window in demo mode
# with a meter window open, drawn on Qt's offscreen platform (no display needed).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
"$here/scripts/setup-debian.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target kestrion-screenshot
mkdir -p "$here/docs"
QT_QPA_PLATFORM=offscreen "$build/tests/ui/kestrion-screenshot" "$here/docs/screenshot-demo.png"
echo "written: docs/screenshot-demo.png"
