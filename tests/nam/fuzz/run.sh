#!/usr/bin/env bash
# Builds the model loader's libFuzzer target with clang and runs it.
#   tests/nam/fuzz/run.sh [seconds] [build folder]
# The corpus grows in <build folder>/corpus and is kept between runs; a crash leaves
# its input as <build folder>/crash-* (replay: nam_loader_fuzz <file>).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
seconds="${1:-60}"
out="${2:-$root/build/fuzz}"
jobs="${VORN_JOBS:-$(nproc 2>/dev/null || echo 2)}"

probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput (const unsigned char*, unsigned long) { return 0; }' > "$probe/probe.cpp"
if ! command -v clang++ >/dev/null || ! clang++ -fsanitize=fuzzer,address "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "clang++ with libFuzzer not available: the model loader fuzz run is skipped"
  exit 0
fi

cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g -DNDEBUG" >/dev/null
cmake --build "$out" -j "$jobs" --target nam_loader_fuzz nam_fuzz_seeds

mkdir -p "$out/seeds" "$out/corpus"
"$out/nam_fuzz_seeds" "$out/seeds"

cd "$out"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./nam_loader_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=200000 \
    -dict="$here/nam_loader.dict" -print_final_stats=1 corpus seeds
