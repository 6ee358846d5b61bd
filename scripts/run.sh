#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it, passing every argument on.
# With no PELTRANE_HOME the program folder is the program's own build folder (build/bin),
# or ~/.local/share/peltrane when that cannot be written; the built-in "Test Pattern"
# device is always there, so the program runs without a camera.
#   ./scripts/run.sh
#   PELTRANE_HOME=/some/folder ./scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh

if [ ! -f build/build.ninja ]; then
  # The compiler of scripts/test.sh, which shares this build folder.
  cmake -S "$root" -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build build --target peltrane -j"$(nproc)"

exec "$root/build/bin/peltrane" "$@"
