#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Usage: scripts/test.sh [build-dir]   (KESTRION_SANITIZE=address|thread for sanitizer builds)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}

"$here/scripts/setup-debian.sh"

# Every C++ file as the repository's .clang-format writes it (clang-format -i to mend).
find "$here/src" "$here/ui" "$here/app" "$here/tools" "$here/tests" "$here/bench" "$here/fuzz" \
  \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null |
  xargs -0 clang-format --dry-run -Werror

cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRION_SANITIZE="${KESTRION_SANITIZE:-}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
if [ "${KESTRION_SANITIZE:-}" = "thread" ]; then
  # The GUI tests start kestrion-cli from a threaded process (fork, then exec at once).
  export TSAN_OPTIONS="die_after_fork=0 suppressions=$here/tests/tsan.supp ${TSAN_OPTIONS:-}"
fi
cd "$build"
LC_ALL=C TZ=UTC ctest --output-on-failure --parallel "$(nproc)" --timeout 300
