#!/usr/bin/env bash
# Makes a local certificate authority and a server certificate for 127.0.0.1 and localhost, used by
# the demo service and the tests. Kept under build-certs/ (not committed); made once.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/build-certs"
[ -f "$out/server.pem" ] && [ -f "$out/ca.pem" ] && exit 0
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Velko Local Test CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
cat > server.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
