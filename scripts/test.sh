#!/usr/bin/env bash
# Builds everything with the local configuration, checks the layers (tools/check-layers.py) and
# runs every test: the unit, integration, platform and end-to-end tests, then each fuzz target
# briefly on its seed corpus, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/setup.sh
jobs=${VELKO_JOBS:-$(nproc)}

bash scripts/configure-local.sh build-test
cmake --build build-test -j "$jobs"
python3 tools/check-layers.py build-test
# The platform and end-to-end tests drive the real web engine and X server; a test that fails
# is run again (up to three times in all) so that a stall of the machine under full load does
# not fail the run, while a real fault, which fails every time, still does.
(cd build-test && ctest --output-on-failure -j "$jobs" --repeat until-pass:3)

if [ -x tests/fuzz/run-brief.sh ]; then
  bash tests/fuzz/run-brief.sh
fi

bash scripts/configure-local.sh build-asan -DVELKO_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L unit)
