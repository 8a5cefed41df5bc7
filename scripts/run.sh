#!/usr/bin/env bash
# Builds Velko Email and starts it. When the real service cannot be reached (as on a machine
# without outside network), it builds the program with the local configuration and starts the
# local demo service on 127.0.0.1:27443 for it. Without a desktop (no DISPLAY) it starts a
# virtual one (Xvfb with openbox) so that the program still runs; see the README for screenshots.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/setup.sh
jobs=${VELKO_JOBS:-$(nproc)}

cleanup() { [ -n "${pids:-}" ] && kill $pids 2>/dev/null || true; }
trap cleanup EXIT
pids=""

if curl -fsS --max-time 5 -o /dev/null https://mail.velko.example/signin 2>/dev/null; then
  cmake -S . -B build -G Ninja
  cmake --build build -j "$jobs" --target velko-email
  program=build/velko-email
else
  echo "The service is not reachable: starting the local demo service on https://localhost:27443/"
  bash scripts/configure-local.sh build-demo
  cmake --build build-demo -j "$jobs" --target velko-email velko-demo-service
  # The demo offers an update whose "installer" starts the program again.
  build-demo/demo/velko-demo-service --port 27443 --offer-update "$here/build-demo/velko-email" &
  pids="$pids $!"
  sleep 0.5
  program=build-demo/velko-email
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export DISPLAY=:77
  echo "No desktop found: running on the virtual display $DISPLAY (Xvfb, 1920x1080)."
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp &
  pids="$pids $!"
  sleep 1
  openbox &
  pids="$pids $!"
fi
"$program" "$@"
