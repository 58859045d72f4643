#!/usr/bin/env bash
# signing_chain.sh DIR: a code-signing chain for the tests, made afresh in
# DIR: root.pem (self-signed), intermediate.pem (issued by the root),
# leaf.pem with leaf.key (a code-signing certificate issued by the
# intermediate). 3072-bit RSA, valid for a day; nothing is kept elsewhere.
set -euo pipefail
dir=${1:?usage: signing_chain.sh DIR}
mkdir -p "$dir"
cd "$dir"

openssl req -x509 -newkey rsa:3072 -nodes -keyout root.key -out root.pem -days 1 \
  -subj "/CN=Loader Test Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null

openssl req -newkey rsa:3072 -nodes -keyout intermediate.key -out intermediate.csr \
  -subj "/CN=Loader Test Intermediate" 2>/dev/null
printf 'basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n' >intermediate.ext
openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -set_serial 2 -days 1 \
  -extfile intermediate.ext -out intermediate.pem 2>/dev/null

openssl req -newkey rsa:3072 -nodes -keyout leaf.key -out leaf.csr \
  -subj "/CN=Loader Test Publisher" 2>/dev/null
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >leaf.ext
openssl x509 -req -in leaf.csr -CA intermediate.pem -CAkey intermediate.key -set_serial 3 -days 1 \
  -extfile leaf.ext -out leaf.pem 2>/dev/null

openssl verify -CAfile root.pem -untrusted intermediate.pem leaf.pem >/dev/null
