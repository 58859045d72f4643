#!/bin/sh
# The loader as a user meets it, in one run:
#   wait:  CPU time the loader uses in 60 s of waiting for a setup program
#          that runs (Active set: a look every 30 s) and for one that never
#          answers (a look every 2 s, each reading orvane.ini and the
#          process list);
#   run:   wall time and peak memory from the start of the program file to
#          the moment the setup program runs, for sets of 10 MB and 1 GB,
#          beside tar -xf of the same files into the same file system.
#
# usage: bench/loader_run.sh [BUILD]
#   BUILD      the build directory with bin/loader and bin/instset
#              (default: build/bench, the bench preset's)
#   BENCH_DIR  where sets and work directories go (default: $TMPDIR or
#              /tmp); needs about 3 GiB free.
#   WAIT_SECONDS  length of the wait measurement (default 60).
#   RUNS       rounds of loader and tar, alternating; medians are printed
#              (default 5).
set -eu

build=${1:-build/bench}
loader=$(cd "$build/bin" && pwd)/loader
instset=$(cd "$build/bin" && pwd)/instset
[ -x "$loader" ] && [ -x "$instset" ] || { echo "bench: build $build first" >&2; exit 2; }
wait_seconds=${WAIT_SECONDS:-60}
runs=${RUNS:-5}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/loader-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
ticks=$(getconf CLK_TCK)

mkdir -p "$work/windows" "$work/temp" "$work/src"
export LOADER_DRIVES="C=/;T=$work/temp"
export LOADER_WINDIR="$work/windows"
unset TEMP

# A setup program that notes the moment it runs; with ACTIVE=1 it also sets
# Active. It then stays until it is killed.
cat > "$work/SETUP.SH" <<'SCRIPT'
#!/bin/sh
date +%s.%N > "$BENCH_MARK.tmp" && mv "$BENCH_MARK.tmp" "$BENCH_MARK"
[ "${ACTIVE:-0}" = 1 ] && printf '[Loader]\r\nActive=1\r\n' > "$LOADER_WINDIR/orvane.ini"
exec sleep 100000
SCRIPT

# cpu_of PID: user + system seconds of a running process.
cpu_of() {
    awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / t }' "/proc/$1/stat"
}

# run_loader SET: starts the set, waits for its setup program, prints
# "seconds-to-setup peak-KiB pid-of-loader"; the loader stays running.
run_loader() {
    rm -f "$work/mark"
    start=$(date +%s.%N)
    BENCH_MARK="$work/mark" "$1" </dev/null >/dev/null 2>"$work/loader.err" &
    pid=$!
    while [ ! -f "$work/mark" ]; do
        kill -0 "$pid" 2>/dev/null || { echo "bench: the loader ended early:" >&2; cat "$work/loader.err" >&2; exit 1; }
        sleep 0.01
    done
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
    echo "$(awk -v a="$start" -v b="$(cat "$work/mark")" 'BEGIN { printf "%.2f", b - a }') $hwm $pid"
}

median() {  # VALUES...: the median
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

stop_loader() {  # PID: SIGTERM ends the run and removes the files
    kill -TERM "$1"
    wait "$1" 2>/dev/null || true
    pkill -f "sleep 100000" 2>/dev/null || true
}

echo "loader: $loader"
echo "machine: $(uname -srm), $(nproc) CPUs, $(df -T "$work" | awk 'NR == 2 { print $2 }') at $work"

# ---------------------------------------------------------------- wait
"$instset" create -o "$work/WAIT.EXE" --stub "$loader" SETUP.SH="$work/SETUP.SH" >/dev/null
for active in 1 0; do
    set -- $(ACTIVE=$active run_loader "$work/WAIT.EXE")
    pid=$3
    before=$(cpu_of "$pid")
    sleep "$wait_seconds"
    after=$(cpu_of "$pid")
    label="Active set (30 s looks)"
    [ "$active" = 0 ] && label="Active never set (2 s looks)"
    printf 'wait %ss, %-30s CPU %s s\n' "$wait_seconds" "$label:" \
        "$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.3f", b - a }')"
    stop_loader "$pid"
done

# ----------------------------------------------------------------- run
printf '%-10s %-34s %10s %14s\n' "set" "step" "wall" "peak RSS"
for size in 10 1024; do
    rm -rf "$work/src" "$work/x"
    mkdir -p "$work/src" "$work/x"
    if [ "$size" = 10 ]; then
        # 10 MB: 200 files of 50 KB
        head -c 10240000 /dev/urandom | (cd "$work/src" && split -b 51200 -d -a 3 - F)
        label="10 MB"
    else
        for i in 1 2 3 4; do head -c 256M /dev/urandom > "$work/src/PART$i.DAT"; done
        label="1 GB"
    fi
    files=$(cd "$work/src" && ls)
    # shellcheck disable=SC2086
    (cd "$work/src" && "$instset" create -o "$work/RUN.EXE" --stub "$loader" --force \
        SETUP.SH="$work/SETUP.SH" $files >/dev/null)
    (cd "$work/src" && tar -cf "$work/run.tar" $files)
    loader_times=""; tar_times=""; peak=0
    for round in $(seq "$runs"); do
        sync
        set -- $(run_loader "$work/RUN.EXE")
        loader_times="$loader_times $1"
        [ "$2" -gt "$peak" ] && peak=$2
        stop_loader "$3"
        sync
        rm -rf "$work/x" && mkdir "$work/x"
        start=$(date +%s.%N)
        tar -xf "$work/run.tar" -C "$work/x"
        end=$(date +%s.%N)
        tar_times="$tar_times $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')"
        rm -rf "$work/x" && mkdir "$work/x"
    done
    printf '%-10s %-34s %8s s %10s KiB   (runs:%s)\n' "$label" "loader: start to setup running" \
        "$(median $loader_times)" "$peak" "$loader_times"
    printf '%-10s %-34s %8s s %14s   (runs:%s)\n' "$label" "tar -xf of the same files" \
        "$(median $tar_times)" "" "$tar_times"
    rm -f "$work/RUN.EXE" "$work/run.tar"
done
