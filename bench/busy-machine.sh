# Sourced by the whole-program benches for their busy mode: one CPU burner per CPU the bench
# may use (nproc), `sh -c 'while :; do :; done'` at the bench's own priority, as a build with
# -j or xargs -P makes the machine. start_burners starts them and ends them however the bench
# ends (its last command, a failure under set -e, Ctrl-C, a kill other than -9);
# stop_burners ends them at once. Only the burners' own process ids are signalled.

burner_pids=()

stop_burners() {
    [ ${#burner_pids[@]} -eq 0 ] && return 0
    kill "${burner_pids[@]}" 2>/dev/null || true
    wait "${burner_pids[@]}" 2>/dev/null || true
    burner_pids=()
}

start_burners() {
    trap stop_burners EXIT
    trap 'stop_burners; exit 130' INT
    trap 'stop_burners; exit 143' TERM HUP
    local cpus
    cpus=$(nproc)
    for _ in $(seq "$cpus"); do
        sh -c 'while :; do :; done' &
        burner_pids+=($!)
    done
    echo "Busy machine: $cpus CPU burners running beside the bench" >&2
}

# The first argument of a bench is --busy, or QTS_BENCH_BUSY=1 is set: prints 1, else 0.
busy_mode() {
    if [ "${1:-}" = --busy ] || [ "${QTS_BENCH_BUSY:-0}" = 1 ]; then echo 1; else echo 0; fi
}
