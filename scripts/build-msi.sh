#!/usr/bin/env bash
# Builds the sample Windows Installer package (installer/ConfigurationUpgradeSample.wxs)
# from a build tree: the stand-in product laid out by cvproduct (run under the
# build tree's Wine prefix), configurationupgrade.dll and cvmsiaction.dll.
#
#   scripts/build-msi.sh [--failing-action] BUILD_DIR OUTPUT.msi
#
# wixl writes the package; msibuild then sets what wixl cannot express: the
# rollback action's type (wixl writes Execute="rollback" as an immediate
# action) and the action text that shows the stage lines beside the progress
# bar. --failing-action adds a deferred action after the upgrade that fails
# the installation when the property CU_FAIL_AFTER_UPGRADE is set, to see the
# installer's roll-back undo a successful upgrade.
#
# Exit status 0: built; 1: failed; 77: wixl or msibuild is missing (Debian
# packages wixl and msitools, which scripts/setup.sh installs).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FAILING=0
if [ "${1:-}" = "--failing-action" ]; then FAILING=1; shift; fi
if [ $# -ne 2 ]; then
    echo "usage: scripts/build-msi.sh [--failing-action] BUILD_DIR OUTPUT.msi" >&2
    exit 1
fi
BUILD_DIR="$(cd "$1" && pwd)"
OUTPUT="$2"
BIN="${BUILD_DIR}/bin"
for tool in wixl msibuild; do
    if ! command -v "${tool}" >/dev/null; then
        echo "build-msi: ${tool} is missing (Debian packages wixl and msitools; scripts/setup.sh installs them)" >&2
        exit 77
    fi
done
for binary in configurationupgrade.dll cvmsiaction.dll cvproduct.exe; do
    [ -f "${BIN}/${binary}" ] || { echo "build-msi: ${BIN}/${binary} is missing: build first" >&2; exit 1; }
done

# The stand-in product's identifier, as the package registers it (its
# RegistryValue and the default of CU_PRODUCT).
PRODUCT="{7D3F2A90-6C1B-4E8A-9B52-0C4E1D6A3F17}"

STAGE="$(mktemp -d)"
trap 'rm -rf "${STAGE}"' EXIT
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# cvproduct lays out the standard installation and registers it under an
# identifier of its own, which goes again at once: the package's identifier
# is written into conn_install.cfg instead, and the registration of an
# installed package is never touched.
install_output="$(cd "${BIN}" && CU_BUILD_DIR="${BUILD_DIR}" "${ROOT}/scripts/wine-run.sh" ./cvproduct.exe \
    install "$(windows_path "${STAGE}/product")")"
staged="$(printf '%s\n' "${install_output}" | sed -n 's/^product: //p' | tr -d '\r')"
[ -n "${staged}" ] || { echo "build-msi: cvproduct did not lay out the product: ${install_output}" >&2; exit 1; }
(cd "${BIN}" && CU_BUILD_DIR="${BUILD_DIR}" "${ROOT}/scripts/wine-run.sh" ./cvproduct.exe \
    uninstall --product "${staged}" >/dev/null)
sed -i "s/^ProductGUID=[^\r]*/ProductGUID=${PRODUCT}/" "${STAGE}/product/conn_install.cfg"
grep -q "^ProductGUID=${PRODUCT}" "${STAGE}/product/conn_install.cfg" \
    || { echo "build-msi: conn_install.cfg names no product" >&2; exit 1; }
cp "${BIN}/configurationupgrade.dll" "${BIN}/cvmsiaction.dll" "${STAGE}/product/"

# wixl takes the files' Source paths relative to the working directory.
mkdir -p "$(dirname "${OUTPUT}")"
PACKAGE="${STAGE}/package.msi"
(cd "${STAGE}/product" && wixl -o "${PACKAGE}" "${ROOT}/installer/ConfigurationUpgradeSample.wxs")

query() { msibuild "${PACKAGE}" -q "$1"; }
# 1281: a DLL from the Binary table (1), in the script (1024), as a rollback
# action (256), impersonating the installing user.
query "UPDATE \`CustomAction\` SET \`Type\` = 1281 WHERE \`Action\` = 'RollBackConfigurationUpgrade'"
query "CREATE TABLE \`ActionText\` (\`Action\` CHAR(72) NOT NULL, \`Description\` LONGCHAR LOCALIZABLE, \
\`Template\` LONGCHAR LOCALIZABLE PRIMARY KEY \`Action\`)"
query "INSERT INTO \`ActionText\` (\`Action\`, \`Description\`, \`Template\`) VALUES \
('RunConfigurationUpgrade', 'Upgrading the configuration', '[1]')"
if [ "${FAILING}" -eq 1 ]; then
    # 1043: an error message (19) in the script (1024): fails the installation.
    query "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES \
('FailAfterConfigurationUpgrade', 1043, '', 'The installation fails on purpose after the upgrade (CU_FAIL_AFTER_UPGRADE).')"
    query "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES \
('FailAfterConfigurationUpgrade', 'NOT Installed AND CU_FAIL_AFTER_UPGRADE', 5030)"
fi

# The types as they must be, read back from the package.
types="$(msiinfo export "${PACKAGE}" CustomAction | awk -F'\t' 'NR > 3 { print $1 "=" $2 }' | sort | tr '\n' ' ')"
case "${types}" in
    *"PrepareConfigurationUpgrade=2049 RollBackConfigurationUpgrade=1281 RunConfigurationUpgrade=1025"*) ;;
    *) echo "build-msi: unexpected custom action types: ${types}" >&2; exit 1 ;;
esac
mv "${PACKAGE}" "${OUTPUT}"
echo "build-msi: ${OUTPUT}"
