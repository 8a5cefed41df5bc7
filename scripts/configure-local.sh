#!/usr/bin/env bash
# Configures a build folder with the local configuration that the tests and the demo use: the
# service and the update endpoint on https://localhost:47443 and the local test CA trusted
# besides the system's certificates. Extra arguments go to cmake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$1
shift
cmake -S "$here" -B "$here/$folder" -G Ninja \
  -DVELKO_SIGN_IN_URL=https://localhost:47443/signin \
  -DVELKO_UPDATE_ENDPOINT_URL=https://localhost:47443/desktop/latest-windows.json \
  -DVELKO_EXTRA_CA_FILE="$here/build-certs/ca.pem" "$@"
