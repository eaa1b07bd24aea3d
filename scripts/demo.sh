#!/usr/bin/env bash
# The main job: installs the stand-in product, writes sample old
# configurations, shows what ParseOldConfiguration finds in each, upgrades the
# realistic old Palm handheld - Outlook configuration with the host program
# (every stage shows) and ends with the inspector's diff.
set -euo pipefail
BUILD_DIR="${1:-build}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${ROOT}/${BUILD_DIR}/bin"
RUN="${ROOT}/scripts/wine-run.sh"
WORK="${ROOT}/${BUILD_DIR}/demo"

# The Windows form of a path of this machine (Wine maps / to drive Z:).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

rm -rf "${WORK}"
mkdir -p "${WORK}"
cd "${BIN}"

echo "== cvproduct install: the stand-in product in ${WORK}/product"
install_output="$("${RUN}" ./cvproduct.exe install "$(windows_path "${WORK}/product")")"
echo "${install_output}"
PRODUCT="$(printf '%s\n' "${install_output}" | sed -n 's/^product: //p')"
if [ -z "${PRODUCT}" ]; then
    echo "demo: the stand-in product was not installed" >&2
    exit 1
fi
# The registration goes again however the demo ends.
trap '"${RUN}" ./cvproduct.exe uninstall --product "${PRODUCT}" >/dev/null || true' EXIT

OLD="$(windows_path "${WORK}/old")"
NEW="$(windows_path "${WORK}/new")"
echo
echo "== cvsample: three old configurations in ${WORK}/old"
"${RUN}" ./cvsample.exe realistic "${OLD}" Palm --user "Pat Palmer"
"${RUN}" ./cvsample.exe sample "${OLD}" Acme --user "acme-user"
"${RUN}" ./cvsample.exe unmapped "${OLD}" Organizer

# Checksums of every old file, to show at the end that the upgrade only read them.
old_sums() { (cd "${WORK}/old" && find . -type f -print0 | sort -z | xargs -0 sha1sum); }
OLD_BEFORE="$(old_sums)"

for profile in Palm Acme Organizer; do
    echo
    echo "== cvupgrade parse --old-profile ${profile}"
    "${RUN}" ./cvupgrade.exe parse --product "${PRODUCT}" --old "${OLD}" --old-profile "${profile}" || true
done

echo
echo "== cvupgrade upgrade --old-profile Palm --new-profile Palm (the realistic configuration)"
status=0
"${RUN}" ./cvupgrade.exe upgrade --product "${PRODUCT}" --old "${OLD}" --old-profile Palm \
    --new "${NEW}" --new-profile Palm --report "$(windows_path "${WORK}/report.json")" || status=$?
echo
if [ "${status}" -eq 0 ]; then
    echo "The upgrade succeeded. The new configuration ${WORK}/new/Palm.CFG holds:"
    (cd "${WORK}/new/Palm.CFG" && find . -type f | sed 's|^\./|  |' | sort)
    echo "Its entries (Entries.ini, the \"Palm OS\" entry activated and selected):"
    iconv -f UTF-16 -t UTF-8 "${WORK}/new/Palm.CFG/Entries.ini" | tr -d '\r' | sed 's/^/  /'
else
    echo "The upgrade failed or carried nothing (result above); a failed upgrade leaves no new configuration"
    echo "behind ($(ls -A "${WORK}/new" 2>/dev/null | wc -l) entries in ${WORK}/new)."
fi
if [ "${status}" -eq 0 ]; then
    echo
    echo "The summary and the diff as JSON: ${WORK}/report.json"
    echo
    echo "== cvinspect diff: what the upgrade made of the old Palm configuration"
    "${RUN}" ./cvinspect.exe diff "${OLD}" Palm "${NEW}" Palm --brief || true
fi
if [ "$(old_sums)" = "${OLD_BEFORE}" ]; then
    echo "The old configurations in ${WORK}/old are byte for byte as cvsample wrote them."
else
    echo "demo: the old configurations changed" >&2
    exit 1
fi
