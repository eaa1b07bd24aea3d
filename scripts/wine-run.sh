#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's private prefix.
# CTest uses this as the cross-compiling emulator. The build tree is the one
# that CU_BUILD_DIR names when it is set, else the one that holds the working
# directory (it has a CMakeCache.txt), else the repository's build/: started
# anywhere, the script never makes a prefix of its own in the current directory.
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${CU_BUILD_DIR:-${ROOT}/build}"
d="$(pwd)"
while [ "${d}" != "/" ] && [ ! -f "${d}/CMakeCache.txt" ]; do d="$(dirname "${d}")"; done
[ -f "${d}/CMakeCache.txt" ] && [ -z "${CU_BUILD_DIR:-}" ] && BUILD_DIR="${d}"
export WINEPREFIX="${WINEPREFIX:-${BUILD_DIR}/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY
if [ ! -d "${WINEPREFIX}" ]; then
    # Create the prefix once; concurrent first starts wait on one lock.
    mkdir -p "$(dirname "${WINEPREFIX}")"
    exec 9>"${WINEPREFIX}.lock"
    flock 9
    if [ ! -f "${WINEPREFIX}/system.reg" ]; then
        wineboot -i >/dev/null 2>&1 || true
        wineserver -w || true
    fi
    flock -u 9
fi
exec wine "$@"
