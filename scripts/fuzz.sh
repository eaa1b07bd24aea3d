#!/usr/bin/env bash
# make fuzz: the robustness campaign through the real DLL with a large budget.
# The formats are spread over several Wine prefixes that run in parallel (one
# upgrade at a time per prefix: the library's named mutex is per prefix).
#   FUZZ_INPUTS    inputs per format (default 10000)
#   FUZZ_SEED      seed (default 1): the same seed gives the same inputs
#   FUZZ_PREFIXES  parallel Wine prefixes (default 4)
# Failing inputs are kept in {build}/bin/robustness-failures/shard-K.
set -u
BUILD_DIR="$(cd "${1:-build}" && pwd)"
INPUTS="${FUZZ_INPUTS:-10000}"
SEED="${FUZZ_SEED:-1}"
PREFIXES="${FUZZ_PREFIXES:-4}"
SCRIPTS="$(cd "$(dirname "$0")" && pwd)"
cd "${BUILD_DIR}/bin" || exit 1
mkdir -p robustness-failures
pids=()
for ((k = 0; k < PREFIXES; ++k)); do
    WINEPREFIX="${BUILD_DIR}/fuzz-prefix-${k}" \
    CU_ROBUSTNESS_INPUTS="${INPUTS}" CU_ROBUSTNESS_SEED="${SEED}" CU_ROBUSTNESS_SHARD="${k}/${PREFIXES}" \
    CU_ROBUSTNESS_OUT="robustness-failures\\shard-${k}" \
        "${SCRIPTS}/wine-run.sh" ./test_robustness.exe --gtest_filter=Robustness.DamagedInputsOfEveryFormat \
        >"robustness-failures/shard-${k}.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "${pid}" || status=1
done
echo "Robustness campaign: seed ${SEED}, ${INPUTS} inputs per format, ${PREFIXES} Wine prefixes"
grep -h "^robustness: [^ ]" robustness-failures/shard-*.log | grep -v "^robustness: seed" | grep -v "^robustness:   "
failures=$(grep -h "^robustness:   " robustness-failures/shard-*.log | wc -l)
echo "Failing inputs listed: ${failures} (robustness-failures/shard-*.log; inputs kept beside them)"
exit "${status}"
