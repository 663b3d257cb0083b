#!/usr/bin/env bash
# Run before each release (CI does not: it would take CI past its time).
#
#  1. The native tests and the test bridge host built under AddressSanitizer
#     and UndefinedBehaviorSanitizer with the compiler of the other builds
#     (build-sanitize/), run by ctest; then the page's tests against that
#     bridge host. Any report ends the program that made it.
#  2. The fuzz targets of the parsers of what comes from outside (answers of
#     Graph, the backend and the token endpoint, entra.json, the release
#     manifest, minisign keys and signatures, a later start's message;
#     tests/fuzz), built with clang's libFuzzer under the same sanitizers
#     (build-fuzz/), each run for a while.
#  3. The CSV reader's random-input test with many more cases and a new seed.
#
# Any sanitizer report, fuzz finding or failing test fails the script. Inputs
# that failed a fuzz target are kept in build-fuzz/findings (run the target on
# such a file to repeat it); the corpus grows in build-fuzz/corpus.
#   VIMRA_FUZZ_SECONDS    how long each fuzz target runs (300)
#   VIMRA_CSV_FUZZ_RUNS   cases of the CSV test (20000)
#   VIMRA_SANITIZE_JOBS   parallel compile jobs (4; the machine is shared)
#   VIMRA_CTEST_TIMEOUT   seconds one native test may take under the
#                         sanitizers (1500); ctest ends a test that takes longer
#   VIMRA_PAGE_TEST_TIMEOUT  milliseconds one page test may take against the
#                         sanitized host (30000)
#   VIMRA_CSV_FUZZ_TIMEOUT   milliseconds one CSV test may take (20 ms a case,
#                         at least 60000): a busy machine is slow, not wrong
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SAN="$ROOT/build-sanitize"
FUZZ="$ROOT/build-fuzz"
FUZZ_SECONDS="${VIMRA_FUZZ_SECONDS:-300}"
CSV_RUNS="${VIMRA_CSV_FUZZ_RUNS:-20000}"
JOBS="${VIMRA_SANITIZE_JOBS:-4}"
CTEST_TIMEOUT="${VIMRA_CTEST_TIMEOUT:-1500}"
PAGE_TEST_TIMEOUT="${VIMRA_PAGE_TEST_TIMEOUT:-30000}"
CSV_TIMEOUT="${VIMRA_CSV_FUZZ_TIMEOUT:-$(( CSV_RUNS * 20 > 60000 ? CSV_RUNS * 20 : 60000 ))}"

# What building and testing needs and the page (both builds embed ui/dist as
# it is), then clang with its sanitizer and libFuzzer runtimes, which only
# this script needs.
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Vimra: paket saknas (${missing[*]}); kör som root eller installera dem först." >&2
    exit 1
  fi
  echo "Vimra: installerar ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
failed=0

echo "== Native tests and the bridge host under the sanitizers"
if [ ! -f "$SAN/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$SAN" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMRA_TEST_NETWORK=ON -DVIMRA_BUILD_UI=OFF \
    -DVIMRA_SANITIZE=ON >/dev/null
fi
cmake --build "$SAN" -j"$JOBS"
ctest --test-dir "$SAN" --output-on-failure --timeout "$CTEST_TIMEOUT" -j"$JOBS" || failed=1
# A report from a program a test starts, whose end the test does not judge.
if grep -E -q "runtime error:|ERROR: (Address|Leak)Sanitizer" "$SAN/Testing/Temporary/LastTest.log"; then
  grep -E -B2 -A20 "runtime error:|ERROR: (Address|Leak)Sanitizer" "$SAN/Testing/Temporary/LastTest.log" >&2
  failed=1
fi

echo "== Page tests against the sanitized bridge host"
# The host runs a few times slower here: longer time-outs, fewer at once, and
# without the costliest check; the test that counts the edits a host gets done
# between kills runs alone, with the machine to itself.
page_tests() {
  (cd "$ROOT/ui" && ASAN_OPTIONS="abort_on_error=1:detect_leaks=1" \
    VIMRA_BRIDGE_HOST="$SAN/tests/bridge_host/vimra_bridge_host" npx vitest run --testTimeout="$PAGE_TEST_TIMEOUT" "$@")
}
mapfile -t others < <(cd "$ROOT/ui" && git ls-files 'src/*.test.ts' 'src/*.test.tsx' | grep -v '^src/store/writes\.test\.ts$')
page_tests --maxWorkers=4 "${others[@]}" || failed=1
page_tests src/store/writes.test.ts || failed=1

echo "== Fuzz targets, ${FUZZ_SECONDS} s each"
if [ ! -f "$FUZZ/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMRA_BUILD_TESTS=OFF \
    -DVIMRA_BUILD_UI=OFF -DVIMRA_SANITIZE=ON -DVIMRA_FUZZ=ON >/dev/null
fi
targets=(answers manifest signature message)
cmake --build "$FUZZ" -j"$JOBS" --target "${targets[@]/#/fuzz_}"
rm -rf "$FUZZ/findings"
mkdir -p "$FUZZ/findings"

# The signature target mutates a real signature of a fixed package, made here
# with a new key, and whole inputs of package, signature and key.
keys="$(mktemp -d)"
trap 'rm -rf "$keys"' EXIT
minisign -G -W -p "$keys/k.pub" -s "$keys/k.sec" >/dev/null
printf 'vimra fuzz package\n' > "$keys/paket"
minisign -S -s "$keys/k.sec" -m "$keys/paket" -t "vimra 2.1.0 linux-x86_64" >/dev/null
VIMRA_FUZZ_PUBKEY="$(base64 -w0 "$keys/k.pub")"
export VIMRA_FUZZ_PUBKEY
mkdir -p "$keys/seeds"
base64 -w0 "$keys/paket.minisig" > "$keys/seeds/signature"
{ cat "$keys/paket"; printf '\0'; base64 -w0 "$keys/paket.minisig"; printf '\0'; printf '%s' "$VIMRA_FUZZ_PUBKEY"; } \
  > "$keys/seeds/whole"

for target in "${targets[@]}"; do
  corpus="$FUZZ/corpus/$target"
  mkdir -p "$corpus"
  seeds="$ROOT/tests/fuzz/seeds/$target"
  if [ "$target" = signature ]; then seeds="$keys/seeds"; fi
  echo "-- fuzz_$target"
  "$FUZZ/tests/fuzz/fuzz_$target" "$corpus" "$seeds" -dict="$ROOT/tests/fuzz/json.dict" \
    -max_total_time="$FUZZ_SECONDS" -max_len=262144 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$FUZZ/findings/$target-" > "$FUZZ/$target.log" 2>&1 || failed=1
  grep -E "^(stat::number_of_executed_units|stat::new_units_added|Done)|ERROR|SUMMARY" "$FUZZ/$target.log" || true
done
if compgen -G "$FUZZ/findings/*" >/dev/null; then
  echo "Fuzz findings (see build-fuzz/<target>.log): $(ls "$FUZZ/findings")" >&2
  failed=1
fi

echo "== The CSV reader, $CSV_RUNS random cases"
seed="${VIMRA_CSV_FUZZ_SEED:-$RANDOM}"
echo "(VIMRA_CSV_FUZZ_SEED=$seed repeats them)"
(cd "$ROOT/ui" && VIMRA_CSV_FUZZ_RUNS="$CSV_RUNS" VIMRA_CSV_FUZZ_SEED="$seed" \
  npx vitest run --testTimeout="$CSV_TIMEOUT" src/import/todoistReaderMutations.test.ts) || failed=1

if [ "$failed" -ne 0 ]; then
  echo "Vimra: sanitizer- eller fuzzkörningen hittade fel." >&2
  exit 1
fi
echo "Vimra: inga fynd."
