#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while from
# its seed corpus in tests/fuzz/<target>/, the three side by side.  The runs
# work on copies of the seeds, so the committed corpus never grows.
#
#   tests/fuzz/run_fuzzers.sh            20 seconds per target
#   FUZZ_SECONDS=600 tests/fuzz/run_fuzzers.sh
#
# A finding stops the run with status 1; its input is kept in
# $FUZZ_BUILD/findings/ and replays with  $FUZZ_BUILD/tests/fuzz/<target>_fuzz <file>.
# Without clang or libFuzzer the fuzzing is skipped with a notice.
set -euo pipefail
cd "$(dirname "$0")/../.."

FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
CXX_FUZZ=${CXX_FUZZ:-clang++}
targets=(signal_reader parameter_reader renderer)

if ! command -v "$CXX_FUZZ" >/dev/null 2>&1; then
  echo "fuzzing skipped: $CXX_FUZZ not found"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' \
  >"$probe/probe.cc"
if ! "$CXX_FUZZ" -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
  >/dev/null 2>&1; then
  echo "fuzzing skipped: $CXX_FUZZ cannot build with libFuzzer (-fsanitize=fuzzer)"
  exit 0
fi

# The program's own library with coverage hooks; optimised, assertions on.
cmake -S . -B "$FUZZ_BUILD" -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DQUORNAVEL_FUZZ=ON \
  -DQUORNAVEL_TESTS=OFF -DQUORNAVEL_BENCH=OFF -DQUORNAVEL_WERROR="${WERROR:-OFF}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
cmake --build "$FUZZ_BUILD" -j "$JOBS" --target "${targets[@]/%/_fuzz}"

rm -rf "$FUZZ_BUILD/corpus" "$FUZZ_BUILD/logs"
mkdir -p "$FUZZ_BUILD/corpus" "$FUZZ_BUILD/logs" "$FUZZ_BUILD/findings"
pids=()
for t in "${targets[@]}"; do
  cp -r "tests/fuzz/$t" "$FUZZ_BUILD/corpus/$t"
  "$FUZZ_BUILD/tests/fuzz/${t}_fuzz" -max_total_time="$FUZZ_SECONDS" -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD/findings/$t-" \
    "$FUZZ_BUILD/corpus/$t" >"$FUZZ_BUILD/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log="$FUZZ_BUILD/logs/$t.log"
  if wait "${pids[$i]}"; then
    # "#N DONE cov: C ft: F corp: U/S ..." is libFuzzer's closing line.
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$done_line")
    cov=$(sed -nE 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/\1 edges, \2 features, \3 inputs in the corpus/p' <<<"$done_line")
    echo "fuzz $t: ${execs:-?} executions in ${FUZZ_SECONDS} s, no finding; coverage: ${cov:-?}"
  else
    failed=1
    echo "fuzz $t: FINDING (log $log)"
    grep -E 'FINDING|ERROR: |SUMMARY: |runtime error|Test unit written' "$log" | head -n 20 || true
    tail -n 40 "$log"
  fi
done
if ((failed)); then
  echo "A finding replays with: $FUZZ_BUILD/tests/fuzz/<target>_fuzz $FUZZ_BUILD/findings/<file>"
  exit 1
fi
