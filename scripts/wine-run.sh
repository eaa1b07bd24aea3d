#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's private prefix.
# CTest uses this as the cross-compiling emulator.
set -u
BUILD_DIR="${CU_BUILD_DIR:-$(pwd)}"
# Walk up from the working directory to the build tree (it holds CMakeCache.txt).
d="${BUILD_DIR}"
while [ "${d}" != "/" ] && [ ! -f "${d}/CMakeCache.txt" ]; do d="$(dirname "${d}")"; done
[ -f "${d}/CMakeCache.txt" ] && BUILD_DIR="${d}"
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
