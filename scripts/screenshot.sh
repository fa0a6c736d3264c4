#!/usr/bin/env bash
# Makes the README's screenshots, drawn on Qt's offscreen platform (no display needed):
# docs/screenshot-demo.png, the main window in demo mode with a meter window open;
# docs/screenshot-report.png, a report of a dozen records; docs/screenshot-full-report.png,
# a full report (65,534 records) scrolled to its middle.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
"$here/scripts/setup-debian.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target kestrion-screenshot
mkdir -p "$here/docs"
shot="$build/tests/ui/kestrion-screenshot"
QT_QPA_PLATFORM=offscreen "$shot" "$here/docs/screenshot-demo.png"
QT_QPA_PLATFORM=offscreen "$shot" --report 12 "$here/docs/screenshot-report.png"
QT_QPA_PLATFORM=offscreen "$shot" --report 65534 "$here/docs/screenshot-full-report.png"
echo "written: docs/screenshot-demo.png docs/screenshot-report.png docs/screenshot-full-report.png"
