#!/bin/sh
# Makes the loopback gateway's certificates in the folder given: a test CA, a server certificate for
# 127.0.0.1 signed by it, and three that the client must refuse (another CA, another name, expired).
set -eu
dest=$1
tmp="$dest.tmp.$$"
rm -rf "$tmp"
mkdir -p "$tmp"
cd "$tmp"

cle() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
autorite() {
  cle "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
# signer <sortie> <autorité> <jours> <nom alternatif>
signer() {
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$4" >ext.cnf
  openssl x509 -req -in serveur.csr -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days "$3" -extfile ext.cnf -out "$1" 2>/dev/null
}

autorite ca "Vantrel essais CA"
autorite autre_ca "Autre CA"
cle serveur.key
openssl req -new -key serveur.key -subj "/CN=127.0.0.1" -out serveur.csr 2>/dev/null
signer serveur.pem ca 3650 IP:127.0.0.1
signer autre_ca_serveur.pem autre_ca 3650 IP:127.0.0.1
signer autre_nom.pem ca 3650 DNS:passerelle.invalid
signer expire.pem ca -1 IP:127.0.0.1
rm -f ext.cnf serveur.csr

rm -rf "$dest"
mv "$tmp" "$dest"
