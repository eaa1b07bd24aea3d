#!/usr/bin/env bash
# Runs the nearly-full-volume fault test (NearlyFullVolume in
# test_robustness.exe) on a small volume of its own: a 4 MiB tmpfs, mounted
# for the run and mapped as a drive of the build's Wine prefix, so that the
# upgrade's writes meet a real "disk full". Exits 77 (skipped) where nothing
# can be mounted (not root, no mount rights).
#   small-volume.sh BIN_DIR   (the folder of test_robustness.exe)
set -u
BIN_DIR="$(cd "${1:?folder of test_robustness.exe}" && pwd)"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="$(dirname "${BIN_DIR}")"
export WINEPREFIX="${WINEPREFIX:-${BUILD_DIR}/wineprefix}"
cd "${BIN_DIR}" || exit 1

# The prefix exists before its drives are touched.
"${ROOT}/scripts/wine-run.sh" ./test_robustness.exe --gtest_list_tests >/dev/null 2>&1

mountpoint="$(mktemp -d "${BUILD_DIR}/small-volume.XXXXXX")"
drive=""
cleanup() {
    [ -n "${drive}" ] && rm -f "${WINEPREFIX}/dosdevices/${drive}"
    # The prefix's wineserver may still hold a handle for a moment.
    umount "${mountpoint}" 2>/dev/null || umount -l "${mountpoint}" 2>/dev/null
    rmdir "${mountpoint}" 2>/dev/null
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=4m,mode=0777 cu-small-volume "${mountpoint}" 2>/dev/null; then
    echo "small-volume.sh: no tmpfs can be mounted here (needs root): NearlyFullVolume skipped"
    exit 77
fi
# The first free drive letter (ln -s fails on one that is taken).
for letter in r s t u v w x y; do
    if ln -s "${mountpoint}" "${WINEPREFIX}/dosdevices/${letter}:" 2>/dev/null; then
        drive="${letter}:"
        break
    fi
done
if [ -z "${drive}" ]; then
    echo "small-volume.sh: no free drive letter in ${WINEPREFIX}/dosdevices"
    exit 1
fi
CU_SMALL_VOLUME="${drive}" "${ROOT}/scripts/wine-run.sh" ./test_robustness.exe --gtest_brief=1 \
    --gtest_filter='NearlyFullVolume.*'
