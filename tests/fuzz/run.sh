#!/usr/bin/env bash
# Runs each fuzz target of build/fuzz for a fixed number of runs on its seed
# corpus (about a minute in all, as scripts/test does), with its dictionary.
# Each run starts afresh from the seeds (with the same FUZZ_SEED it makes
# the same inputs); the new inputs it finds go to
# build/fuzz/corpus/<target>-last. A crash leaves its input in
# build/fuzz/artifacts/ and fails the script.
#
#   FUZZ_SEED (default 1) picks the mutations; FUZZ_SCALE multiplies the
#   runs (FUZZ_SCALE=100 runs each target about a hundred times longer).
set -euo pipefail
cd "$(dirname "$0")/../.."

seed=${FUZZ_SEED:-1}
scale=${FUZZ_SCALE:-1}
corpus=build/fuzz/corpus
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
run() {  # target, runs
  local name=$1 runs=$(($2 * scale))
  rm -rf "$corpus/$name-last" && mkdir -p "$corpus/$name-last"
  echo "== fuzz $name: $runs runs"
  local log=build/fuzz/$name.log
  if ! build/fuzz/bin/"$name"_fuzz -seed="$seed" -runs="$runs" -dict="tests/fuzz/$name.dict" \
      -artifact_prefix="$artifacts/$name-" -print_final_stats=1 \
      "$corpus/$name-last" "$corpus/$name-seeds" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzz $name failed: input in $artifacts/"
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" || true
}
# The reader is the slower one: a data size past the end of a volume reads
# to the end of its count, 4096 bytes at a time.
run reader 3000
run profile 30000
