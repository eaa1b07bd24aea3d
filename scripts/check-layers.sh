#!/bin/bash
# Checks that every #include between the library's folders points down the
# layers (support <- legacy <- storage <- connectors <- handlers and steps <-
# manager <- the root's exports). The root's ResultCodes.h, ResultText.h,
# UpgradeContext.h and the hosts' EarlierConfigurations.h are header-only and
# shared by every layer. The per-layer link programs of the build catch calls up the layers; this catches headers
# with inline code too. Prints each include that points up; fails on any.
set -u
root="${1:-$(dirname "$0")/..}/configurationupgrade"

# The folders that each folder may include from (besides itself).
declare -A allowed=(
    [support]=""
    [legacy]="support"
    [storage]="legacy support"
    [connectors]="storage legacy support"
    [handlers]="connectors storage legacy support"
    [steps]="connectors storage legacy support"
    [manager]="steps handlers connectors storage legacy support"
)
shared="ResultCodes.h ResultText.h UpgradeContext.h EarlierConfigurations.h"

status=0
for folder in "${!allowed[@]}"; do
    while IFS= read -r line; do
        file="${line%%:*}"
        target="${line#*\"configurationupgrade/}"
        target="${target%\"*}"
        case "$target" in
            */*) layer="${target%%/*}" ;;
            *) layer="" ;;
        esac
        if [ -z "$layer" ]; then
            [[ " $shared " == *" $target "* ]] && continue
        elif [ "$layer" = "$folder" ] || [[ " ${allowed[$folder]} " == *" $layer "* ]]; then
            continue
        fi
        echo "${file#"$root"/}: includes configurationupgrade/$target, which is not below $folder/"
        status=1
    done < <(grep -H -o '#include "configurationupgrade/[^"]*"' "$root/$folder"/*.h "$root/$folder"/*.cpp 2>/dev/null)
done
exit $status
