#!/usr/bin/env bash
# Line coverage that the fuzzers' corpora reach, measured with llvm-cov:
# builds the targets once more with source-based coverage (build/fuzz-cov),
# runs every input of the given corpus directories once (no fuzzing), and
# reports installset/ for the reader and the profile code for the other.
#
#   tests/fuzz/coverage.sh [READER_CORPUS_DIR...] [-- PROFILE_CORPUS_DIR...]
#
# Without directories it takes build/fuzz's seeds, what the last short run
# of scripts/test found (build/fuzz/corpus/*-last) and the corpora of
# longer runs (build/fuzz/corpus/*-grown, see README).
set -euo pipefail
cd "$(dirname "$0")/../.."

reader=()
profile=()
target=reader
for a in "$@"; do
  if [ "$a" = "--" ]; then target=profile; continue; fi
  if [ $target = reader ]; then reader+=("$a"); else profile+=("$a"); fi
done
corpus=build/fuzz/corpus
[ ${#reader[@]} -eq 0 ] && reader=("$corpus"/reader-seeds "$corpus"/reader-last "$corpus"/reader-grown)
[ ${#profile[@]} -eq 0 ] && profile=("$corpus"/profile-seeds "$corpus"/profile-last "$corpus"/profile-grown)

flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B build/fuzz-cov -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DLOADER_FUZZ=ON -DLOADER_TESTS=OFF -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
cmake --build build/fuzz-cov --target reader_fuzz profile_fuzz >/dev/null

out=build/fuzz-cov/profiles
rm -rf "$out" && mkdir -p "$out"
measure() {  # name, source paths to report, corpus dirs...
  local name=$1 sources=$2
  shift 2
  local dirs=()
  for d in "$@"; do [ -d "$d" ] && dirs+=("$d"); done
  LLVM_PROFILE_FILE="$out/$name-%p.profraw" build/fuzz-cov/bin/"$name"_fuzz -runs=0 "${dirs[@]}" \
    2>"$out/$name.log" || { tail -20 "$out/$name.log"; exit 1; }
  llvm-profdata merge -sparse "$out/$name"-*.profraw -o "$out/$name.profdata"
  echo "== $name: $(grep -h 'files found' "$out/$name.log" | awk '{s+=$2} END {print s}') inputs"
  # shellcheck disable=SC2086
  llvm-cov report build/fuzz-cov/bin/"$name"_fuzz -instr-profile="$out/$name.profdata" $sources
}
measure reader "installset/" "${reader[@]}"
measure profile "platform/posix/system/profile.cpp platform/posix/system/profile_text.cpp" "${profile[@]}"
echo "line-by-line: llvm-cov show build/fuzz-cov/bin/reader_fuzz -instr-profile=$out/reader.profdata installset/"
