#!/usr/bin/env bash
# make fuzz: the robustness campaign through the real DLL with a large budget.
# Each format's inputs are cut into blocks; several Wine prefixes run side by
# side (one upgrade at a time per prefix: the library's named mutex is per
# prefix), each taking the next block from a shared queue until none is left,
# so that every core stays busy however much the formats' inputs cost.
#   FUZZ_INPUTS    inputs per format (default 10000)
#   FUZZ_SEED      seed (default 1): the same seed gives the same inputs
#   FUZZ_PREFIXES  parallel Wine prefixes (default: the number of cores)
#   FUZZ_BLOCK     inputs per block (default 250)
#   FUZZ_FORMATS   formats to run, separated by "|" (default all)
# Failing inputs are kept in {build}/bin/robustness-failures/prefix-K, the log
# of every block in robustness-failures/blocks.
set -u
BUILD_DIR="$(cd "${1:-build}" && pwd)"
INPUTS="${FUZZ_INPUTS:-10000}"
SEED="${FUZZ_SEED:-1}"
PREFIXES="${FUZZ_PREFIXES:-$(nproc)}"
BLOCK="${FUZZ_BLOCK:-250}"
SCRIPTS="$(cd "$(dirname "$0")" && pwd)"
cd "${BUILD_DIR}/bin" || exit 1
OUT=robustness-failures
BLOCKS="${OUT}/blocks"
rm -rf "${BLOCKS}"
mkdir -p "${BLOCKS}"

mapfile -t formats < <(WINEPREFIX="${BUILD_DIR}/fuzz-prefix-0" "${SCRIPTS}/wine-run.sh" ./robustnessworker.exe --list | tr -d '\r')
if [ -n "${FUZZ_FORMATS:-}" ]; then
    selected=()
    for format in "${formats[@]}"; do
        case "|${FUZZ_FORMATS}|" in *"|${format}|"*) selected+=("${format}") ;; esac
    done
    formats=("${selected[@]}")
fi
if [ "${#formats[@]}" -eq 0 ]; then
    echo "no format to run (robustnessworker.exe --list, FUZZ_FORMATS)" >&2
    exit 1
fi

# The queue: one line per block, "format<TAB>first<TAB>count", the formats
# interleaved so that the costly ones are spread over the run.
for ((first = 0; first < INPUTS; first += BLOCK)); do
    count=$((INPUTS - first < BLOCK ? INPUTS - first : BLOCK))
    for format in "${formats[@]}"; do
        printf '%s\t%s\t%s\n' "${format}" "${first}" "${count}"
    done
done >"${BLOCKS}/queue"
echo 0 >"${BLOCKS}/next"

# Takes the next block's number under a lock; prints nothing when none is left.
take_block() {
    (
        flock 8
        n=$(cat "${BLOCKS}/next")
        echo $((n + 1)) >"${BLOCKS}/next"
        echo "${n}"
    ) 8>"${BLOCKS}/next.lock"
}

run_prefix() {
    local k="$1" n line format first count
    while n=$(take_block) && line=$(sed -n "$((n + 1))p" "${BLOCKS}/queue") && [ -n "${line}" ]; do
        IFS=$'\t' read -r format first count <<<"${line}"
        WINEPREFIX="${BUILD_DIR}/fuzz-prefix-${k}" \
        CU_ROBUSTNESS_FORMATS="${format}" CU_ROBUSTNESS_FIRST="${first}" CU_ROBUSTNESS_INPUTS="${count}" \
        CU_ROBUSTNESS_SEED="${SEED}" CU_ROBUSTNESS_OUT="${OUT}\\prefix-${k}" \
            "${SCRIPTS}/wine-run.sh" ./test_robustness.exe --gtest_filter=Robustness.DamagedInputsOfEveryFormat \
            >"${BLOCKS}/block-${n}.log" 2>&1 || echo "${n}" >>"${BLOCKS}/failed"
    done
}

started=$(date +%s)
pids=()
for ((k = 0; k < PREFIXES; ++k)); do
    run_prefix "${k}" &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "${pid}"
done

echo "Robustness campaign: seed ${SEED}, ${INPUTS} inputs per format in blocks of ${BLOCK}," \
     "${PREFIXES} Wine prefixes, $(($(date +%s) - started)) s"
python3 "${SCRIPTS}/fuzz-figures.py" "${BLOCKS}" "${formats[@]}"
status=$?
if [ -s "${BLOCKS}/failed" ]; then
    echo "Blocks that failed: $(tr '\n' ' ' <"${BLOCKS}/failed")(logs in ${BLOCKS})"
    status=1
fi
exit "${status}"
