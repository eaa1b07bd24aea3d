#!/usr/bin/env python3
"""The README's table of result codes, generated from the code.

Reads every HRESULT constant of configurationupgrade/ResultCodes.h (its value
and the comment above it) and its text in configurationupgrade/ResultText.h
(DescribeResult, which cvupgrade prints after "result:"), and writes the table
between the README's markers "<!-- result codes: begin -->" and
"<!-- result codes: end -->".

    scripts/result-codes.py            print the table
    scripts/result-codes.py --update   rewrite README.md's table
    scripts/result-codes.py --check    exit 1 when README.md's table differs (a test)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CODES = ROOT / "configurationupgrade" / "ResultCodes.h"
TEXTS = ROOT / "configurationupgrade" / "ResultText.h"
README = ROOT / "README.md"
BEGIN = "<!-- result codes: begin -->"
END = "<!-- result codes: end -->"

CONSTANT = re.compile(r"constexpr\s+HRESULT\s+(\w+)\s*=\s*(?:static_cast<HRESULT>\()?\s*(0x[0-9A-Fa-f]+|\d+)")
CASE = re.compile(r'case\s+(\w+)\s*:\s*return\s+((?:"(?:[^"\\]|\\.)*"\s*)+);')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def constants():
    """(name, value, comment) of every HRESULT constant, in file order. A
    comment heads a group when several constants follow it without comments of
    their own; it is no constant's meaning then."""
    found = []
    comment = ""
    group = []
    for line in CODES.read_text(encoding="utf-8").splitlines() + [""]:
        stripped = line.strip()
        match = CONSTANT.search(stripped)
        if match:
            group.append((match.group(1), int(match.group(2), 0)))
            continue
        if group:
            shared = comment if len(group) == 1 else ""
            found.extend((name, value, shared) for name, value in group)
            group = []
            comment = ""
        if stripped.startswith("//"):
            comment = (comment + " " + stripped[2:].strip()).strip()
        else:
            comment = ""
    return found


def texts():
    """The text of each constant; adjacent string literals are one text, as in C++."""
    return {name: "".join(LITERAL.findall(literals))
            for name, literals in CASE.findall(TEXTS.read_text(encoding="utf-8"))}


def table():
    described = texts()
    rows = ["| code | constant | cvupgrade prints | meaning |", "|---|---|---|---|"]
    for name, value, comment in constants():
        text = described.get(name)
        if text is None:
            raise SystemExit(f"result-codes: {name} has no text in {TEXTS.name}")
        meaning = comment.replace("|", "\\|") or text
        rows.append(f"| `0x{value:08X}` | `{name}` | {text} | {meaning} |")
    return "\n".join(rows) + "\n"


def with_table(readme):
    begin = readme.find(BEGIN)
    end = readme.find(END)
    if begin < 0 or end < begin:
        raise SystemExit(f"result-codes: README.md lacks the markers {BEGIN} ... {END}")
    return readme[: begin + len(BEGIN)] + "\n" + table() + readme[end:]


def main(arguments):
    if arguments == ["--update"]:
        README.write_text(with_table(README.read_text(encoding="utf-8")), encoding="utf-8")
        return 0
    if arguments == ["--check"]:
        readme = README.read_text(encoding="utf-8")
        if with_table(readme) != readme:
            print("result-codes: README.md's table of result codes differs from ResultCodes.h/ResultText.h; "
                  "run scripts/result-codes.py --update", file=sys.stderr)
            return 1
        return 0
    if not arguments:
        sys.stdout.write(table())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
