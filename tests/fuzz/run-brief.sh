#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 (clang 14 lacks std::source_location, which the
# base layer uses), with coverage and AddressSanitizer in every library, in a build folder of
# their own; then runs each target that has a seed corpus in corpus/<target>/ for a short time.
# New inputs go to a scratch folder, so the checked-in corpus stays as it is.
#   VELKO_FUZZ_BUILD_DIR  build folder (default: build-fuzz in the repository)
#   VELKO_FUZZ_SECONDS    seconds per target (default: 20)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build="${VELKO_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${VELKO_FUZZ_SECONDS:-20}"
flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"

CC=clang-16 CXX=clang++-16 cmake -S "$here" -B "$build" -G Ninja -DVELKO_BUILD_FUZZERS=ON -DVELKO_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null

targets=()
for corpus in "$here"/tests/fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done
cmake --build "$build" --target "${targets[@]}"

for target in "${targets[@]}"; do
  scratch=$(mktemp -d)
  echo "== $target: ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$build/tests/fuzz/$target" -max_total_time="$seconds" \
      -print_final_stats=1 "$scratch" "$here/tests/fuzz/corpus/$target" >"$scratch.log" 2>&1; then
    tail -n 60 "$scratch.log" >&2
    echo "$target failed" >&2
    rm -rf "$scratch" "$scratch.log"
    exit 1
  fi
  tail -n 12 "$scratch.log"
  rm -rf "$scratch" "$scratch.log"
done
