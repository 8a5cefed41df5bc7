#!/usr/bin/env bash
# Builds everything with the local configuration and runs every test: a syntax check of the page
# scripts; the layer check (tools/check-layers.py); the unit, integration, platform and end-to-end
# tests; each fuzz target briefly on its seed corpus; the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer. Ends with the list of tests that passed only when run again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/setup.sh
jobs=${VELKO_JOBS:-$(nproc)}

# Page scripts are compiled into the program as text; a syntax error would show only in a page.
while IFS= read -r -d '' script; do
  node --check "$script"
done < <(find src -path '*/scripts/*.js' -print0)

# The tests' local service has a port of its own, apart from the demo's 27443, so that the tests
# run while scripts/run.sh does. Every end-to-end test serves on it: when something else holds it,
# say so once rather than fail test after test.
export VELKO_LOCAL_PORT=${VELKO_LOCAL_PORT:-27444}
if (exec 3<>"/dev/tcp/127.0.0.1/$VELKO_LOCAL_PORT") 2>/dev/null; then
  echo "port $VELKO_LOCAL_PORT on 127.0.0.1 is taken by another program; the end-to-end tests need it" \
       "(set VELKO_LOCAL_PORT to a free port)" >&2
  exit 1
fi
bash scripts/configure-local.sh build-test
cmake --build build-test -j "$jobs"
python3 tools/check-layers.py build-test

# Every test runs once. Only the platform and end-to-end tests, which drive the real web engine
# and X server, are run again when they fail (up to three times in all), so that a stall of the
# machine under full load does not fail the run; a failing unit or integration test fails it at
# once, since a rerun would hide a race. The tests that needed a rerun are listed at the end.
reruns=()
if ! (cd build-test && ctest --output-on-failure -j "$jobs"); then
  failed=()
  while IFS= read -r line; do failed+=("${line#*:}"); done \
    < build-test/Testing/Temporary/LastTestsFailed.log
  machine_bound=$(cd build-test && ctest -N -L 'platform|e2e' | sed -n 's/^ *Test *#[0-9]*: //p')
  for name in "${failed[@]}"; do
    if ! grep -qxF -- "$name" <<<"$machine_bound"; then
      echo "failed, and not rerun (not a platform or end-to-end test): $name" >&2
      exit 1
    fi
  done
  reruns=("${failed[@]}")
  echo "== running again: ${reruns[*]}"
  if ! (cd build-test && ctest --output-on-failure -j "$jobs" --rerun-failed --repeat until-pass:2); then
    echo "failed also when run again: see above" >&2
    exit 1
  fi
fi

if [ -x tests/fuzz/run-brief.sh ]; then
  bash tests/fuzz/run-brief.sh
fi

# Only the unit tests run under the sanitizers, so only they are built there; -O1 with line
# tables is the sanitizers' usual build and compiles in about half the time of -O2 -g.
bash scripts/configure-local.sh build-asan -DVELKO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1"
cmake --build build-asan -j "$jobs" --target velko_unit_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L unit)

echo "== tests that needed a rerun: ${#reruns[@]}"
if [ ${#reruns[@]} -eq 0 ]; then
  echo "  (none)"
fi
for name in "${reruns[@]}"; do
  echo "  $name"
done
