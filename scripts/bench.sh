#!/usr/bin/env bash
# `make bench`: runs every benchmark on a private virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. scripts/xvfb-lib.sh
start_xvfb 1920x1080x24
status=0
for b in $(find "$build/bench" -type f -executable -not -path "*/CMakeFiles/*" | sort); do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || status=1
done
exit "$status"
