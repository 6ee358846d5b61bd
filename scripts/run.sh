#!/usr/bin/env bash
# Installs what building and running the program needs, builds the program and starts it,
# passing every argument on. Its program folder (settings, logs, pictures, stored passwords)
# is $PELTRANE_HOME, or else the user's data folder $XDG_DATA_HOME/peltrane (default
# ~/.local/share/peltrane, made with mode 0700): never the build, which a clean would wipe.
# The built-in "Test Pattern" device is always there, so the program runs without a camera.
#   ./scripts/run.sh
#   PELTRANE_HOME=/some/folder ./scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh

if [ ! -f build/build.ninja ]; then
  # The compiler of scripts/test.sh, which shares this build folder and turns the tests on.
  cmake -S "$root" -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPELTRANE_TESTS=OFF -DPELTRANE_BENCH=OFF -DPELTRANE_WERROR=ON >/dev/null
fi
cmake --build build --target peltrane -j"$(nproc)"

if [ -z "${PELTRANE_HOME:-}" ]; then
  data=${XDG_DATA_HOME:-}
  # A relative XDG_DATA_HOME is invalid and ignored, as the program itself does.
  [[ $data == /* ]] || data=$HOME/.local/share
  PELTRANE_HOME=$data/peltrane
  (umask 077 && mkdir -p "$PELTRANE_HOME")
  export PELTRANE_HOME
fi
echo "run.sh: program folder $PELTRANE_HOME"
exec "$root/build/bin/peltrane" "$@"
