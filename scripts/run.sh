#!/usr/bin/env bash
# Builds Velko Email and starts it. When the real service cannot be reached (as on a machine
# without outside network), it builds the program with the local configuration and starts the
# local demo service on 127.0.0.1:27443 for it. Without a desktop (no DISPLAY) it starts a
# virtual one (Xvfb with openbox) so that the program still runs; see the README for screenshots.
#
# The run lasts as long as any program process it started: an update's "Restart" ends the
# program and its installer starts a new one, which still needs the display and the service.
# Closing the last window ends the run, and with it the service and the virtual display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/setup.sh
jobs=${VELKO_JOBS:-$(nproc)}

helpers=()
cleanup() {
  # Newest first: the window manager goes before the display it draws on.
  local i
  for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do
    kill "${helpers[i]}" 2>/dev/null || true
    wait "${helpers[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

if curl -fsS --max-time 5 -o /dev/null https://mail.velko.example/signin 2>/dev/null; then
  cmake -S . -B build -G Ninja
  cmake --build build -j "$jobs" --target velko-email
  program=build/velko-email
else
  echo "The service is not reachable: starting the local demo service on https://localhost:27443/"
  bash scripts/configure-local.sh build-demo >/dev/null
  cmake --build build-demo -j "$jobs" --target velko-email velko-demo-service
  # The demo offers an update whose "installer" starts the program again.
  build-demo/demo/velko-demo-service --port 27443 --offer-update "$here/build-demo/velko-email" &
  helpers+=($!)
  sleep 0.5
  program=build-demo/velko-email
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export DISPLAY=:77
  echo "No desktop found: running on the virtual display $DISPLAY (Xvfb, 1920x1080)."
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  helpers+=($!)
  sleep 1
  # openbox finds no menu file on a bare system and says so; the demo needs no menu.
  openbox >/dev/null 2>&1 &
  helpers+=($!)
  # A session bus of the virtual desktop's own, for notifications and accessibility; without it
  # the program would start one that outlives the run.
  eval "$(dbus-launch --sh-syntax)"
  helpers+=("$DBUS_SESSION_BUS_PID")
fi

# Every program process of this run carries this mark in its environment, and so does what they
# start (the web engine's processes, an update's installer and the program it starts again), so
# that the run can tell when the last of them has ended.
mark="VELKO_RUN_MARK=velko-run-$$-$RANDOM$RANDOM"
program_alive() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    grep -qzxF "$mark" "$environ" 2>/dev/null && return 0
  done
  return 1
}

status=0
env "$mark" "$program" "$@" || status=$?
while program_alive; do
  sleep 1
done
exit "$status"
