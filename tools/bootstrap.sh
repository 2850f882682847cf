#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build and test both builds; quick when everything is already there.
set -euo pipefail

DEPS=${UPDATER_DEPS:-/opt/updater-deps}
export DEBIAN_FRONTEND=noninteractive

# qemu-system-x86 boots the guest machine in which tools/vm32.sh runs 32-bit programs on kernels that cannot;
# faketime lets the 32-bit smoke publish a list in the past.
# llvm's dlltool writes the DLL's MSVC import library; lld's lld-link checks it.
# libfuse3-dev and fuse3 serve the crash tests' in-memory file system that loses power (tests/crashlab).
# Ceph's monitor, OSD and S3 gateway, and the AWS command line, serve the object-store tests of update-publish
# upload and its benchmark (tests/s3/ceph_gateway.sh).
# ccache lets the test command's later trees (the release's, the demo's) take the objects its test trees made.
packages=(cmake ninja-build pkg-config g++ make dpkg-dev python3 clang libclang-rt-14-dev
          libcurl4-openssl-dev libcrypto++-dev libzstd-dev rapidjson-dev libtinyxml2-dev googletest
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
          xvfb xauth locales fonts-wqy-microhei wine wine32:i386 wine64 nginx xdotool openssl osslsigncode
          qemu-system-x86 faketime libz-mingw-w64-dev llvm lld libfuse3-dev fuse3 ccache
          ceph-mon ceph-osd radosgw ceph-common awscli iproute2 curl)

missing_packages() {
    local p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

install_packages() {
    [ -z "$(missing_packages)" ] && return 0
    dpkg --add-architecture i386
    # Source entries for the same mirror and suite, so the Windows libraries come from Debian's own sources.
    if [ -f /etc/apt/sources.list.d/debian.sources ] && ! grep -q '^Types:.*deb-src' /etc/apt/sources.list.d/debian.sources; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > /etc/apt/sources.list.d/updater-src.sources
    fi
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${packages[@]}"
}

# The Windows libraries are built once per target: i686 for the product, x86_64 for tests on machines whose
# kernel cannot run 32-bit programs (and so 32-bit Wine).
fetch_source() { # $1 = source package, $2 = folder prefix, $3 = host; leaves the folder's path in $REPLY
    mkdir -p "$DEPS/src/$3" && cd "$DEPS/src/$3"
    local dir
    dir=$(find . -maxdepth 1 -type d -name "$2*" | head -n 1)
    if [ -z "$dir" ]; then
        # The newest version first; a mirror that lacks its sources (seen with security updates) gets the next.
        local version attempt
        for attempt in 1 2; do
            for version in $(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -rV | uniq); do
                apt-get source -q "$1=$version" >/dev/null 2>&1 && break 2
            done
        done
        dir=$(find . -maxdepth 1 -type d -name "$2*" | head -n 1)
    fi
    REPLY=$DEPS/src/$3/${dir#./}
}

# TLS through Windows' own Schannel: no TLS library to ship, and the system's certificate store. zlib (Debian's
# MinGW build, linked statically) lets the check take a gzip-encoded answer. The stamp holds the configuration
# the library was built with, so a prefix built with another one is rebuilt once.
build_curl() { # $1 = host
    local host=$1 prefix=$DEPS/mingw-${1%%-*}
    local protocols="ftp file ldap ldaps rtsp dict telnet tftp pop3 imap smb smtp gopher mqtt"
    local options=(--host="$host" --prefix="$prefix" --disable-shared --enable-static --with-schannel
                   --with-zlib="/usr/$host" --without-brotli --without-zstd --without-libpsl --without-libidn2
                   --without-nghttp2 --without-librtmp --without-libssh2 --disable-manual --disable-ntlm-wb)
    for p in $protocols; do options+=("--disable-$p"); done
    local stamp=$prefix/lib/libcurl.configuration
    [ -f "$prefix/lib/libcurl.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "${options[*]}" ] && return 0
    fetch_source curl curl- "$host"
    cd "$REPLY"
    ./configure -q "${options[@]}" >/dev/null
    make -s -C lib clean >/dev/null
    make -s -C lib -j"$(nproc)" >/dev/null
    make -s -C lib install >/dev/null
    make -s -C include install >/dev/null
    rm -f "$prefix/lib/libcurl.schannel"
    printf '%s\n' "${options[*]}" > "$stamp"
}

# Only the parts of Crypto++ the programs link: MD5 and SHA-256 for the digests, Ed25519 for the signatures, the
# system's random source for a new key, and what those rest on (read off the linker's trace of every program
# of both Windows trees). The whole library, with debug information, took 3½ minutes per target; these 41
# objects take well under one. A program that comes to need another part fails to link with the missing
# symbol's name: add the object that defines it here. donna_32, donna_64 and donna_sse are each one target's.
cryptopp_objects=(algparam allocate asn base64 basecode cpu cryptlib dll donna_32 donna_64 donna_sse ec2n ecp filters
                  fips140 gf2n gf2n_simd gfpcrypt hex hmac hrtimer integer iterhash md5 misc modes mqueue nbtheory
                  oaep osrng pubkey queue randpool rdtables rijndael rijndael_simd rng sha sha_simd sse_simd xed25519)
build_cryptopp() { # $1 = host
    local host=$1 prefix=$DEPS/mingw-${1%%-*}
    local stamp=$prefix/lib/libcryptopp.objects objects=("${cryptopp_objects[@]/%/.o}")
    [ -f "$prefix/lib/libcryptopp.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "${objects[*]}" ] && return 0
    fetch_source libcrypto++ libcrypto++- "$host"
    cd "$REPLY"
    # Its makefile's own rules, which give each SIMD source its instruction set; no debug information.
    local args=(-s -f GNUmakefile-cross CXX="$host-g++-posix" CXXFLAGS="-O3 -pipe")
    rm -f libcryptopp.a ./*.o
    # A parallel make of this tree has been seen to stop part-way once; a second, serial pass finishes it.
    make "${args[@]}" -j"$(nproc)" "${objects[@]}" >/dev/null 2>&1 || make "${args[@]}" "${objects[@]}" >/dev/null
    "$host-ar" rcs libcryptopp.a "${objects[@]}"
    mkdir -p "$prefix/lib" "$prefix/include/cryptopp"
    cp libcryptopp.a "$prefix/lib/"
    cp ./*.h "$prefix/include/cryptopp/"
    printf '%s\n' "${objects[*]}" > "$stamp"
}

# zstd's library for the delta patches: the decoder in update.exe, the encoder in the publisher. Its own makefile
# builds the static archive with the cross compiler; no assembly (the x86_64 decoder's is for ELF only).
build_zstd() { # $1 = host
    local host=$1 prefix=$DEPS/mingw-${1%%-*}
    [ -f "$prefix/lib/libzstd.a" ] && return 0
    fetch_source libzstd libzstd- "$host"
    cd "$REPLY/lib"
    local args=(CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib" ZSTD_NO_ASM=1 ZSTD_LEGACY_SUPPORT=0
                ZSTD_MULTITHREAD_SUPPORT=0)
    make -s clean >/dev/null
    # Its warnings are upstream's to mend; a failure shows them.
    make -s "${args[@]}" -j"$(nproc)" libzstd.a >/dev/null 2>build.log || { cat build.log >&2; return 1; }
    mkdir -p "$prefix/lib" "$prefix/include"
    cp libzstd.a "$prefix/lib/"
    cp zstd.h zstd_errors.h zdict.h "$prefix/include/"
}

# tinyxml2 reads the object store's XML answers for update-publish upload: one source file, compiled as it is.
build_tinyxml2() { # $1 = host
    local host=$1 prefix=$DEPS/mingw-${1%%-*}
    [ -f "$prefix/lib/libtinyxml2.a" ] && return 0
    fetch_source tinyxml2 tinyxml2- "$host"
    cd "$REPLY"
    "$host-g++-posix" -O2 -c tinyxml2.cpp -o tinyxml2.o
    "$host-ar" rcs libtinyxml2.a tinyxml2.o
    mkdir -p "$prefix/lib" "$prefix/include"
    cp libtinyxml2.a "$prefix/lib/"
    cp tinyxml2.h "$prefix/include/"
}

# Wine takes its ANSI code page from the locale: zh_CN.UTF-8 gives code page 936, as the users have.
generate_locale() {
    locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$' && return 0
    sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
    locale-gen >/dev/null
}

# Staged per prefix so that the native include folder is never on a cross compiler's include path.
stage_rapidjson() { # $1 = host
    local prefix=$DEPS/mingw-${1%%-*}
    [ -d "$prefix/include/rapidjson" ] && return 0
    mkdir -p "$prefix/include"
    cp -r /usr/include/rapidjson "$prefix/include/"
}

build_host() { # $1 = host
    build_curl "$1"
    build_cryptopp "$1"
    build_zstd "$1"
    build_tinyxml2 "$1"
    stage_rapidjson "$1"
}

install_packages
generate_locale
# The two targets side by side: much of each build is a configure script's one process.
mkdir -p "$DEPS"
hosts=(i686-w64-mingw32 x86_64-w64-mingw32) pids=()
for host in "${hosts[@]}"; do
    (build_host "$host") > "$DEPS/build-$host.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!hosts[@]}"; do
    wait "${pids[$i]}" && continue
    echo "bootstrap: the libraries for ${hosts[$i]} did not build:" >&2
    tail -n 40 "$DEPS/build-${hosts[$i]}.log" >&2
    failed=1
done
[ $failed -eq 0 ] || exit 1
echo "bootstrap: ready ($DEPS)"
