#!/usr/bin/env python3
"""Adds up the figures of the robustness campaign's blocks (scripts/fuzz.sh).

Usage: fuzz-figures.py BLOCKS_DIR FORMAT...

Reads every block-N.log in BLOCKS_DIR, sums each format's figures line, and
prints them per format (in the order given) and in total, as lines and as the
README's table, followed by the failing inputs that the blocks listed. Exits
with 1 when an input crashed, hung, changed an old configuration, left a new
configuration behind after a failure or lost what the other steps carry.
"""
import pathlib
import re
import sys

FIGURES = re.compile(
    r"^robustness: (?P<format>.+?)\s+inputs\s+(?P<inputs>\d+)\s+crashes (?P<crashes>\d+)\s+hangs (?P<hangs>\d+)"
    r"\s+old changed (?P<old>\d+)\s+new left after failure (?P<new>\d+)\s+upgraded (?P<upgraded>\d+)"
    r"\s+carried lost (?P<lost>\d+)")
COLUMNS = ["inputs", "crashes", "hangs", "old", "new", "upgraded", "lost"]
FAULTS = ["crashes", "hangs", "old", "new", "lost"]


def main(blocks_dir, formats):
    totals = {name: dict.fromkeys(COLUMNS, 0) for name in formats}
    failures = []
    for log in sorted(pathlib.Path(blocks_dir).glob("block-*.log")):
        for line in log.read_text(errors="replace").splitlines():
            line = line.rstrip("\r")
            match = FIGURES.match(line)
            if match:
                row = totals.setdefault(match["format"], dict.fromkeys(COLUMNS, 0))
                for column in COLUMNS:
                    row[column] += int(match[column])
            elif line.startswith("robustness:   "):
                failures.append(line[len("robustness:   "):])
    names = list(totals)
    everything = {column: sum(totals[name][column] for name in names) for column in COLUMNS}

    for name in names:
        row = totals[name]
        print(f"robustness: {name:<26} inputs {row['inputs']:6}  crashes {row['crashes']}  hangs {row['hangs']}  "
              f"old changed {row['old']}  new left after failure {row['new']}  upgraded {row['upgraded']}  "
              f"carried lost {row['lost']}")
    print()
    print("| format | inputs | crashes | hangs | old changed | new left after failure | upgrade succeeded "
          "| carried lost |")
    print("|---|---|---|---|---|---|---|---|")
    for name, row in [(f"`{name}`", totals[name]) for name in names] + [("all", everything)]:
        print(f"| {name} | " + " | ".join(f"{row[column]:,}" for column in COLUMNS) + " |")
    print()
    print(f"Failing inputs listed: {len(failures)}")
    for failure in failures:
        print("  " + failure)
    return 1 if any(everything[column] for column in FAULTS) else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
