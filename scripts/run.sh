#!/usr/bin/env bash
# Installs what is missing, builds the program (only what it needs: the program and its
# audio library, not the test programs, which scripts/test.sh builds) and starts Chimecast.
# Without a display it runs on Qt's offscreen platform and keeps scheduling. Arguments are
# passed to the program (chimecast --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build --target chimecast
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec build/bin/chimecast "$@"
