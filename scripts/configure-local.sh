#!/usr/bin/env bash
# Configures a build folder with the local configuration that the tests and the demo use: the
# service and the update endpoint on https://localhost:27443 (VELKO_LOCAL_PORT sets another port,
# so that two checkouts can run their end-to-end tests side by side) and the local test CA trusted
# besides the system's certificates; the authorization pop-up's host is 127.0.0.1, where the
# end-to-end tests serve it; updates are signed with the demo key of keys/demo.key (made for the
# demo and the tests only; the release key's secret half is never in the repository). Warnings
# are errors here. Extra arguments go to cmake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$1
shift
port=${VELKO_LOCAL_PORT:-27443}
cmake -S "$here" -B "$here/$folder" -G Ninja \
  -DVELKO_WERROR=ON \
  -DVELKO_LOCAL_PORT="$port" \
  -DVELKO_SIGN_IN_URL="https://localhost:$port/signin" \
  -DVELKO_UPDATE_ENDPOINT_URL="https://localhost:$port/desktop/latest-windows.json" \
  -DVELKO_AUTHORIZE_POPUP_HOST=127.0.0.1 \
  -DVELKO_EXTRA_CA_FILE="$here/build-certs/ca.pem" \
  -DVELKO_UPDATE_PUBLIC_KEY="$(cat "$here/keys/demo.pub.b64")" "$@"
