#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${HALVARIN_BUILD_DIR:-$root/build}"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@"

# The tests that need no window once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (HALVARIN_NO_SANITIZE=1 skips this pass).
if [ -z "${HALVARIN_NO_SANITIZE:-}" ]; then
  sanitize="${HALVARIN_SANITIZE_BUILD_DIR:-$build-sanitize}"
  if [ ! -f "$sanitize/build.ninja" ]; then
    cmake -S "$root" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DHALVARIN_SANITIZE=ON -DHALVARIN_ENGINE_ONLY=ON
  fi
  cmake --build "$sanitize" -j "$(nproc)"
  cd "$sanitize"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$(nproc)" "$@"
fi

# The engine once more, built with clang: the thread-safety analysis checks its lock
# discipline (any finding fails the build), and ThreadSanitizer runs its tests that use
# several threads, labelled "threads". Only the engine and those test programs are built
# (HALVARIN_NO_TSAN=1 skips this pass).
if [ -z "${HALVARIN_NO_TSAN:-}" ]; then
  tsan="${HALVARIN_TSAN_BUILD_DIR:-$build-tsan}"
  if [ ! -f "$tsan/build.ninja" ]; then
    cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DHALVARIN_TSAN=ON -DHALVARIN_ENGINE_ONLY=ON
  fi
  cmake --build "$tsan" -j "$(nproc)" --target thread_tests
  cd "$tsan"
  # clang 14's ThreadSanitizer cannot place its shadow memory when the kernel randomises
  # addresses with more bits than it knows (vm.mmap_rnd_bits 32): where the system allows
  # it, the tests run with address randomisation off.
  norandom=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    "${norandom[@]}" ctest --output-on-failure -j "$(nproc)" -L threads "$@"
fi
