#!/usr/bin/env bash
# Builds filmcat and its tests in Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/, then runs every test there. Any
# finding fails the run: a memory error, undefined behaviour or a leak, in a
# test or in a program a test starts. Arguments go to ctest, as with test.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/packages.sh"

build="$root/build-asan"
sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$build"

# Each memory error or leak report goes to a file of its own: one from a writer
# that a test starts and kills would otherwise be lost with the writer's
# output. Undefined behaviour is told on the standard error (gcc 12's runtime
# of the two sanitizers ignores log_path for it) and ends the process with
# status 1, which the tests check of every writer they do not kill. What Qt
# allocates is freed or still reachable at exit, so leaks are looked for too.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/report:log_exe_name=1:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

status=0
ctest --test-dir "$build" --output-on-failure "$@" || status=$?
if compgen -G "$reports/*" >/dev/null; then
  cat "$reports"/*
  echo "The sanitizers found something: the reports above are in $reports." >&2
  status=1
fi
exit "$status"
