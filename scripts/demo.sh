#!/usr/bin/env bash
# The main job: upgrades a sample old configuration with the host program.
set -euo pipefail
BUILD_DIR="${1:-build}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${ROOT}/${BUILD_DIR}/bin"
RUN="${ROOT}/scripts/wine-run.sh"
cd "${BIN}"
echo "== cvupgrade --help"
"${RUN}" ./cvupgrade.exe --help
echo
echo "The sample old configuration and the stand-in product installation come with"
echo "the connector framework; until then the demo shows the host program only."
