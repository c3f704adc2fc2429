#!/bin/bash
# CPU seconds per decoded GB of a whole engine run (bench_download's engine), this tree's build
# against the build of another commit, the two alternating in the same run so that both see the
# same machine. Prints each round's figures and the ratio of the best rounds.
#
#   bench/download-cpu-vs-commit.sh COMMIT [build-dir] [rounds] [megabytes]
set -euo pipefail

commit=${1:?usage: $0 COMMIT [build-dir] [rounds] [megabytes]}
build=${2:-build}
rounds=${3:-5}
megabytes=${4:-144}

other=$(mktemp -d)
cleanup() {
    git worktree remove --force "$other/src" 2>/dev/null || true
    rm -rf "$other"
}
trap cleanup EXIT

git worktree add --detach "$other/src" "$commit" >/dev/null
cmake -S "$other/src" -B "$other/build" -G Ninja -DGLEANWIRE_BENCH=ON >/dev/null
cmake --build "$other/build" -j "$(nproc)" --target bench_download >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_download >/dev/null

# Engine CPU seconds per decoded GB of one round of the given build.
cpu_per_gb() {
    "$1/bench/download/bench_download" --megabytes "$megabytes" --rounds 1 |
        awk -v mb="$megabytes" '$1 == "engine" { printf "%.3f", $5 / (mb / 1024) }'
}

best_this="" best_other=""
for round in $(seq "$rounds"); do
    this=$(cpu_per_gb "$build")
    before=$(cpu_per_gb "$other/build")
    echo "round $round: this tree $this s/GB, $commit $before s/GB"
    best_this=$(echo "$this $best_this" | awk '{ print ($2 == "" || $1 < $2) ? $1 : $2 }')
    best_other=$(echo "$before $best_other" | awk '{ print ($2 == "" || $1 < $2) ? $1 : $2 }')
done
echo "best: this tree $best_this s/GB, $commit $best_other s/GB," \
    "$(echo "$best_this $best_other" | awk '{ printf "%+.0f%%", 100 * ($1 / $2 - 1) }')"
