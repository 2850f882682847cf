#!/usr/bin/env bash
# Makes the certificates the HTTPS tests and the demo need, in a folder of their own; keys never leave it and
# are made afresh for each folder. Nothing here is trusted anywhere until a test puts ca.pem where it trusts it.
#   ca.pem             the test certificate authority
#   localhost.pem      for localhost and 127.0.0.1, by the test authority: the good server
#   expired.pem        for localhost, by the test authority, valid only in 2020
#   wronghost.pem      for wrong.invalid, by the test authority
#   untrusted.pem      for localhost, by an authority nobody trusts
# each with its key in the matching .key file.
# Usage: tools/make-test-certs.sh <folder>
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
cd "$dir"
# Wine's certificate code (8.0) misreads an ECDSA signature whose r or s has a leading zero byte, about one
# signature in 128, and refuses it as invalid: a player's Windows takes it, a run under Wine would fail on it.
# So each certificate is made again until both numbers of its signature fill their 32 bytes; a test of the
# Windows build verifies every signature with the system's own call.
signature_whole() { # $1 = certificate
    local offset
    offset=$(openssl asn1parse -in "$1" | awk '/BIT STRING/ { offset = $1 } END { print offset + 0 }')
    openssl asn1parse -in "$1" -strparse "$offset" | awk -F: '/INTEGER/ { n++; if (length($NF) != 64) bad = 1 }
                                                             END { exit !(n == 2 && !bad) }'
}
make_whole() { # $1 = authority or server, $2 = name, then its arguments
    local attempt
    for attempt in $(seq 20); do
        "$@" && signature_whole "$2.pem" && return 0
    done
    echo "make-test-certs: no certificate $2 with a whole signature in 20 attempts" >&2
    return 1
}

# Made once per folder, and again when the good certificate (valid 30 days) has less than a day left or a
# signature of an earlier set is not whole.
if [ -f untrusted.pem ] && openssl x509 -checkend 86400 -noout -in localhost.pem >/dev/null 2>&1; then
    whole=1
    for made in ca rogue localhost expired wronghost untrusted; do signature_whole "$made.pem" || whole=0; done
    [ $whole -eq 1 ] && exit 0
fi
rm -rf ./*.pem ./*.key ./*.db

authority() { # $1 = name, $2 = common name
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.pem" \
        -days 3650 -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

# A server certificate: $1 = name, $2 = authority, $3 = subjectAltName, then openssl ca's date options.
server() {
    local name=$1 ca=$2 san=$3 cn=${3#DNS:}
    shift 3
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$name.key" -out "$name.csr" \
        -subj "/CN=${cn%%,*}" 2>/dev/null || return 1
    printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n' \
        "$san" > "$name.ext"
    mkdir -p "$ca.db"
    touch "$ca.db/index.txt"
    [ -f "$ca.db/serial" ] || openssl rand -hex 16 > "$ca.db/serial"
    cat > "$ca.db/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
database = $dir/$ca.db/index.txt
new_certs_dir = $dir/$ca.db
serial = $dir/$ca.db/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
CNF
    openssl ca -batch -notext -config "$ca.db/ca.cnf" -cert "$ca.pem" -keyfile "$ca.key" -in "$name.csr" \
        -out "$name.pem" -extfile "$name.ext" "$@" 2>/dev/null || return 1
    rm -f "$name.csr" "$name.ext"
}

make_whole authority ca "update.exe test authority"
make_whole authority rogue "update.exe untrusted test authority"
make_whole server localhost ca "DNS:localhost,IP:127.0.0.1" -days 30
make_whole server expired ca "DNS:localhost,IP:127.0.0.1" -startdate 20200101000000Z -enddate 20200201000000Z
make_whole server wronghost ca "DNS:wrong.invalid" -days 30
make_whole server untrusted rogue "DNS:localhost,IP:127.0.0.1" -days 30
