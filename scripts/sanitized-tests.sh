#!/usr/bin/env bash
# The sanitized test runs, each in a build folder of its own inside the main one,
# built with clang-14 and the compiler cache:
#   BUILD/asan  AddressSanitizer + UndefinedBehaviorSanitizer: every engine and
#               plug-in test, then every fuzz target for FUZZ_SECONDS each.
#   BUILD/tsan  ThreadSanitizer: the tests that run several threads (*Thread*, the
#               update check's).
# Any sanitizer report fails the run.
# Usage: scripts/sanitized-tests.sh BUILD JOBS [asan|tsan|fuzz|all] [FUZZ_SECONDS] [FUZZ_SEED]
# FUZZ_SEED 1 (the default) walks the same inputs on every run; 0 picks a seed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"
jobs="$2"
what="${3:-all}"
fuzz_seconds="${4:-20}"
fuzz_seed="${5:-1}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

configure() {
    local dir="$1"
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DORVELLA_BENCH=OFF -DORVELLA_TOOLS=OFF "$@" > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; return 1; }
}

run_asan() {
    local dir="$build/asan"
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer ($dir)"
    configure "$dir" -DORVELLA_SANITIZE=address -DORVELLA_FUZZ_SECONDS="$fuzz_seconds" -DORVELLA_FUZZ_SEED="$fuzz_seed" || return 1
    cmake --build "$dir" -j"$jobs" --target engine_tests plugin_tests \
        fuzz_state fuzz_links fuzz_parameter_text fuzz_patch fuzz_settings fuzz_updates || return 1
    (cd "$dir" && ctest --output-on-failure -j"$jobs" -L '^(engine|plugin)$' -E '^engine_portable$') || return 1
}

run_fuzz() {
    local dir="$build/asan"
    echo "== fuzz targets, ${fuzz_seconds} s each ($dir)"
    configure "$dir" -DORVELLA_SANITIZE=address -DORVELLA_FUZZ_SECONDS="$fuzz_seconds" -DORVELLA_FUZZ_SEED="$fuzz_seed" || return 1
    cmake --build "$dir" -j"$jobs" --target fuzz_state fuzz_links fuzz_parameter_text fuzz_patch fuzz_settings fuzz_updates \
        || return 1
    local status=0
    (cd "$dir" && ctest --output-on-failure -j"$jobs" -L '^fuzz$') || status=1
    # Executions per target, from each run's final statistics.
    awk '/Testing: fuzz_/ { name = $NF } /stat::number_of_executed_units/ { print "   " name ": " $2 " executions" }' \
        "$dir/Testing/Temporary/LastTest.log" || true
    return $status
}

run_tsan() {
    local dir="$build/tsan"
    echo "== ThreadSanitizer ($dir)"
    configure "$dir" -DORVELLA_SANITIZE=thread || return 1
    cmake --build "$dir" -j"$jobs" --target engine_tests plugin_tests || return 1
    (cd "$dir" && ctest --output-on-failure -j"$jobs" -L '^(engine|plugin)$' -E '^engine_portable$' -R 'Thread|^UpdatesTest\.') || return 1
}

case "$what" in
    asan) run_asan ;;
    fuzz) run_fuzz ;;
    tsan) run_tsan ;;
    all) run_asan && run_fuzz && run_tsan ;;
    *) echo "usage: $0 BUILD JOBS [asan|tsan|fuzz|all] [FUZZ_SECONDS] [FUZZ_SEED]" >&2; exit 2 ;;
esac
