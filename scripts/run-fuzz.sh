#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, build-fuzz/) and runs each for FUZZ_SECONDS
# (default 60) from its checked-in seeds and the corpus earlier runs grew
# (build-fuzz/corpus/, never in git). A crash, a broken check, a leak, or an
# input that takes more than FUZZ_INPUT_SECONDS (default 60) fails the run;
# the input that did it is kept in build-fuzz/findings/ (emptied at each run)
# and printed.
#
#   FUZZ_SECONDS=300 bash scripts/run-fuzz.sh [TARGET...]
#
# Targets: host_request_fuzzer, host_load_fuzzer, form_fuzzer (all by default).
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd -P)"
cd "$project"

seconds="${FUZZ_SECONDS:-60}"
input_seconds="${FUZZ_INPUT_SECONDS:-60}"
build=build-fuzz
findings="$project/$build/findings"

# target, its folder (seeds in corpus/, the dictionary), the dictionary, and whether
# libFuzzer looks for leaks after each input: the host targets run a host on
# threads of its own, whose memory comes and goes between inputs, so theirs is
# looked for when the process ends, after the host has stopped.
targets_known=(
  "host_request_fuzzer platform/host/fuzz http.dict 0"
  "host_load_fuzzer platform/host/fuzz http.dict 0"
  "form_fuzzer platform/webform/fuzz form.dict 1"
)
wanted=("$@")

bash scripts/setup.sh --fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
names=()
for entry in "${targets_known[@]}"; do
  read -r name _ <<<"$entry"
  if [ ${#wanted[@]} -eq 0 ] || [[ " ${wanted[*]} " == *" $name "* ]]; then names+=("$name"); fi
done
[ ${#names[@]} -gt 0 ] || { echo "run-fuzz: nenhum alvo conhecido em: ${wanted[*]}" >&2; exit 2; }
ninja -C "$build" "${names[@]}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_summary=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:print_summary=1"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
rm -rf "$findings"
mkdir -p "$findings"

failed=()
for entry in "${targets_known[@]}"; do
  read -r name folder dictionary leaks_per_input <<<"$entry"
  [[ " ${names[*]} " == *" $name "* ]] || continue
  binary="$build/$folder/$name"
  corpus="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$corpus"
  echo "fuzz: $name, $seconds s"
  status=0
  # The first folder takes what the run finds; the seeds are only read.
  "$binary" -max_total_time="$seconds" -timeout="$input_seconds" -rss_limit_mb=4096 \
    -detect_leaks="$leaks_per_input" -dict="$folder/$dictionary" -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$corpus" "$folder/corpus" >"$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|stat::new_units_added):' "$log" | sed 's/^/  /' || true
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "fuzz: $name FAILED (exit $status); the end of $log:"
    grep -v -E '^#[0-9]+' "$log" | tail -n 80
  fi
done

shopt -s nullglob
kept=("$findings"/*)
if [ ${#kept[@]} -gt 0 ]; then
  echo "fuzz: inputs kept in $findings (run a target with one as its argument to replay it):"
  for file in "${kept[@]}"; do
    echo "  $(basename "$file") ($(stat -c %s "$file") bytes), base64: $(head -c 4096 "$file" | base64 -w 0)"
  done
fi
echo "fuzz: ${#names[@]} targets, $((${#names[@]} - ${#failed[@]})) passed, ${#failed[@]} failed${failed:+ (${failed[*]})}"
[ ${#failed[@]} -eq 0 ]
