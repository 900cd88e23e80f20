#!/usr/bin/env bash
# The demo's authority and the fake servers' certificate for localhost, made by openssl in the build
# tree: FOLDER/MainBundle/cert.pem (the authority the program trusts), FOLDER/certs/server.pem and
# FOLDER/certs/server.key. Keys are 0600 and never leave the build tree.
set -euo pipefail
folder=$1
certs="$folder/certs"
mkdir -p "$certs" "$folder/MainBundle"
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=zorbmq demo authority" \
  -keyout "$certs/ca.key" -out "$certs/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$certs/server.key" \
  -out "$certs/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$certs/server.ext"
openssl x509 -req -in "$certs/server.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" -CAcreateserial \
  -days 3650 -extfile "$certs/server.ext" -out "$certs/server.pem" 2>/dev/null
chmod 600 "$certs/ca.key" "$certs/server.key"
chmod 644 "$certs/ca.pem" "$certs/server.pem"
cp "$certs/ca.pem" "$folder/MainBundle/cert.pem"
chmod 644 "$folder/MainBundle/cert.pem"
