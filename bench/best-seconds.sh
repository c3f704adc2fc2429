# Sourced by the decoder benchmarks. best_seconds COMMAND... prints the best wall time and the
# best CPU time (user + system) of three runs, output to /dev/null: on a shared machine the CPU
# time is the steadier figure.
best_seconds() {
    local best_wall="" best_cpu="" times
    for _ in 1 2 3; do
        times=$( { TIMEFORMAT="%R %U %S"; time "$@" > /dev/null; } 2>&1 )
        read -r best_wall best_cpu < <(echo "$times $best_wall $best_cpu" | awk '{
            w = $1; c = $2 + $3
            if ($4 != "" && $4 < w) w = $4
            if ($5 != "" && $5 < c) c = $5
            print w, c }')
    done
    echo "$best_wall $best_cpu"
}
