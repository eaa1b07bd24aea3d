#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Idempotent: a second run only checks. Runs as root or through sudo.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="${ROOT}/.cache"
STAMP="${CACHE}/setup.stamp"
CRYPTOPP_PREFIX="${CACHE}/cryptopp-i686"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# libcli11-dev and nlohmann-json3-dev are header-only: the cross build uses their
# headers as they are (the tools' options and JSON).
PACKAGES="g++-mingw-w64-i686-posix binutils-mingw-w64-i686 cmake make googletest wine wine32:i386 dpkg-dev python3 git ca-certificates libcli11-dev nlohmann-json3-dev clang lld"
PACKAGES="${PACKAGES} wixl msitools" # the sample installer package (scripts/build-msi.sh) and its tests

have_all_packages() {
    local p
    for p in ${PACKAGES}; do
        dpkg-query -W -f='${Status}' "${p}" 2>/dev/null | grep -q "install ok installed" || return 1
    done
    return 0
}

# Adds deb-src entries mirroring the machine's own deb entries, so that
# "apt-get source" reaches the same archives the machine already uses.
add_source_entries() {
    local out="/etc/apt/sources.list.d/configurationupgrade-src.sources"
    local list="/etc/apt/sources.list.d/configurationupgrade-src.list"
    local f
    if [ ! -e "${out}" ]; then
        local tmp; tmp="$(mktemp)"
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -e "${f}" ] || continue
            [ "${f}" = "${out}" ] && continue
            # Copy each stanza whose Types list deb, as a deb-src stanza.
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 { n = split($0, lines, "\n"); keep = 0; out = ""
                   for (i = 1; i <= n; i++) {
                       line = lines[i]
                       if (line ~ /^Types:/) {
                           if (line ~ /[ \t]deb([ \t]|$)/) keep = 1
                           line = "Types: deb-src"
                       }
                       out = out line "\n"
                   }
                   if (keep) printf "%s\n", out }' "${f}" >> "${tmp}"
        done
        if [ -s "${tmp}" ]; then ${SUDO} install -m 644 "${tmp}" "${out}"; fi
        rm -f "${tmp}"
    fi
    if [ ! -e "${list}" ] && [ -e /etc/apt/sources.list ]; then
        local tmp; tmp="$(mktemp)"
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "${tmp}"
        if [ -s "${tmp}" ]; then ${SUDO} install -m 644 "${tmp}" "${list}"; fi
        rm -f "${tmp}"
    fi
}

install_packages() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        ${SUDO} dpkg --add-architecture i386
    fi
    add_source_entries
    if have_all_packages; then return 0; fi
    ${SUDO} apt-get update -q
    ${SUDO} apt-get install -y -q --no-install-recommends ${PACKAGES}
}

build_cryptopp() {
    if [ -f "${CRYPTOPP_PREFIX}/lib/libcryptopp.a" ]; then return 0; fi
    mkdir -p "${CACHE}/src"
    local srcdir
    srcdir="$(find "${CACHE}/src" -maxdepth 1 -type d -name 'libcrypto++-*' | head -n 1)"
    if [ -z "${srcdir}" ]; then
        if ! (cd "${CACHE}/src" && apt-get source -q --download-only libcrypto++ >/dev/null 2>&1 \
              && dpkg-source -x --no-check ./*.dsc >/dev/null); then
            ${SUDO} apt-get update -q
            (cd "${CACHE}/src" && apt-get source -q libcrypto++)
        fi
        srcdir="$(find "${CACHE}/src" -maxdepth 1 -type d -name 'libcrypto++-*' | head -n 1)"
    fi
    [ -n "${srcdir}" ] || { echo "setup: the Crypto++ sources could not be fetched" >&2; exit 1; }
    local jobs; jobs="$(nproc)"
    (cd "${srcdir}" && make -f GNUmakefile-cross clean >/dev/null 2>&1 || true)
    (cd "${srcdir}" && \
        CXX=i686-w64-mingw32-g++-posix AR=i686-w64-mingw32-ar RANLIB=i686-w64-mingw32-ranlib \
        CXXFLAGS="-DNDEBUG -O2 -DCRYPTOPP_DISABLE_ASM -std=c++17" \
        make -f GNUmakefile-cross -j"${jobs}" static >"${CACHE}/cryptopp-build.log" 2>&1) \
        || { tail -n 40 "${CACHE}/cryptopp-build.log" >&2; exit 1; }
    mkdir -p "${CRYPTOPP_PREFIX}/lib" "${CRYPTOPP_PREFIX}/include/cryptopp"
    cp "${srcdir}/libcryptopp.a" "${CRYPTOPP_PREFIX}/lib/"
    cp "${srcdir}"/*.h "${CRYPTOPP_PREFIX}/include/cryptopp/"
}

install_packages
build_cryptopp
mkdir -p "${CACHE}"
touch "${STAMP}"
echo "setup: ready (Crypto++ in ${CRYPTOPP_PREFIX})"
