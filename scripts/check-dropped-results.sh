#!/bin/bash
# Lists every call in the library that drops a result marked
# [[nodiscard]]. The cross compiler flags such a call only when it is not
# virtual; clang, run here for syntax only against the same headers, flags
# the virtual and interface calls as well. Each drop that is meant says so
# with IgnoreResult and a comment. Fails on any that is left.
set -u
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cxx="${CU_CHECK_CXX:-i686-w64-mingw32-g++-posix}"
clang="${CU_CHECK_CLANG:-clang++}"

# The cross compiler's own include directories, so that clang reads the same
# standard library and Windows headers.
includes=()
while IFS= read -r dir; do
    includes+=(-isystem "$dir")
done < <(echo | "$cxx" -xc++ -E -v - 2>&1 | sed -n '/#include <...> search starts here/,/End of search list/p' |
    grep '^ ' | sed 's/^ //')

# One clang per core; each prints what it flags.
export root
check_source() {
    "$clang" --target=i686-w64-mingw32 -nostdinc -nostdinc++ "${includes[@]}" -std=c++17 -fsyntax-only \
        -Wno-everything -Wunused-result -DNOMINMAX -DUNICODE -DWIN32_LEAN_AND_MEAN -DWINVER=0x0601 -D_UNICODE \
        -D_WIN32_WINNT=0x0601 -I"$root" -isystem "$root/.cache/cryptopp-i686/include" \
        "$1" 2>&1 | grep -E 'warning: ignoring return value|error:'
}
if ! command -v "$clang" >/dev/null; then
    echo "check-dropped-results: $clang not found" >&2
    exit 77
fi
found="$(find "$root/configurationupgrade" -name '*.cpp' | sort |
    while IFS= read -r source; do printf '%s\0' "$source"; done |
    xargs -0 -n 1 -P "$(nproc)" bash -c "$(declare -f check_source); $(declare -p includes); clang='$clang'; check_source \"\$0\"")"
if [ -n "$found" ]; then
    echo "$found"
    exit 1
fi
exit 0
