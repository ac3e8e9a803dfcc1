#!/usr/bin/env bash
# Builds Cinelle Pro and runs every test, in three builds:
#   build/       Release; all tests
#   build/asan   AddressSanitizer + UndefinedBehaviorSanitizer; all tests but those labelled slow
#   build/fuzz   clang with libFuzzer; the fuzz targets, each run briefly (label fuzz)
# Missing Debian packages are installed first (tools/deps.sh). Tests run under a virtual X
# display. Exits non-zero when any build or test fails; the last lines are the summary.
#
# Environment: CINELLE_JOBS (default 2) parallel jobs for building and testing;
# CINELLE_STAGES (default "release asan fuzz") the builds to run; CINELLE_SKIP_DEPS=1 skips
# the package check.
set -uo pipefail

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)"
cd "$root" || exit 1
# shellcheck source=tools/deps.sh
source tools/deps.sh
cinelle_install_deps || { echo "test.sh: the dependencies could not be installed" >&2; exit 1; }

jobs=${CINELLE_JOBS:-2}
stages=${CINELLE_STAGES:-release asan fuzz}

# Sanitizer run-time settings for the instrumented builds (harmless for the Release build).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_string_checks=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export CTEST_OUTPUT_ON_FAILURE=1

ctest_cmd=(ctest)
if command -v xvfb-run >/dev/null; then
  # One virtual display shared by all tests of a run, in true colour.
  ctest_cmd=(xvfb-run -a -s "-screen 0 1280x1024x24" ctest)
elif [[ -z "${DISPLAY:-}" ]]; then
  echo "test.sh: no xvfb-run and no DISPLAY; tests that need a display will fail" >&2
fi

summary=()
total_passed=0
total_failed=0

note() { printf '\n==== %s\n' "$*"; }

# Configures and builds DIR with the given cmake options; TARGET "" builds everything.
build() { # DIR TARGET CMAKE-OPTIONS...
  local dir=$1 target=$2
  shift 2
  cmake -S "$root" -B "$dir" -G Ninja "$@" || return 1
  if [[ -n "$target" ]]; then
    cmake --build "$dir" -j "$jobs" --target "$target"
  else
    cmake --build "$dir" -j "$jobs"
  fi
}

# The corpus is the same for every build: hand a finished one to the other builds.
share_corpus() { # TO_DIR
  local from="$root/build/corpus" to="$1/corpus"
  [[ -f "$from/.stamp" ]] || return 0
  [[ -f "$to/.stamp" ]] && cmp -s "$from/.stamp" "$to/.stamp" && return 0
  rm -rf "$to"
  mkdir -p "$to"
  # Every file and folder of it (the MPEG-2 part has a folder of its own) but the lock and the
  # long stream of the benchmarks.
  find "$from" -mindepth 1 -maxdepth 1 ! -name .lock ! -name long -exec cp -rp {} "$to/" \;
}

# Records a stage that could not run its tests.
stage_failed() { # STAGE MESSAGE
  summary+=("$1: $2")
  total_failed=$((total_failed + 1))
}

# Builds DIR and runs its tests; CTEST-OPTIONS is one string of ctest options.
build_and_test() { # STAGE DIR TARGET TEST-NOTE CTEST-OPTIONS CMAKE-OPTIONS...
  local stage=$1 dir=$2 target=$3 test_note=$4 ctest_options=$5
  shift 5
  if build "$dir" "$target" "$@"; then
    note "$test_note"
    # shellcheck disable=SC2086  # the options are separate words
    run_tests "$stage" "$dir" $ctest_options
  else
    stage_failed "$stage" "build failed"
  fi
}

# Runs ctest in DIR and records its summary line.
run_tests() { # STAGE DIR CTEST-OPTIONS...
  local stage=$1 dir=$2
  shift 2
  local log="$dir/test-stage.log"
  "${ctest_cmd[@]}" --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [[ -n "$line" ]]; then
    local failed total
    failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.*passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    total_passed=$((total_passed + total - failed))
    total_failed=$((total_failed + failed))
    if ((rc != 0 && failed == 0)); then
      total_failed=$((total_failed + 1))
      line+=" (ctest exited with status $rc)"
    fi
    summary+=("$stage: $line")
  elif ((rc == 0)); then
    summary+=("$stage: no tests")
  else
    stage_failed "$stage" "ctest failed with status $rc"
  fi
}

for stage in $stages; do
  start=$SECONDS
  case "$stage" in
    release)
      note "Release build (build/)"
      build_and_test release build "" "Release tests" "" -DCMAKE_BUILD_TYPE=Release
      ;;
    asan)
      note "Sanitizer build (build/asan)"
      share_corpus build/asan
      build_and_test asan build/asan "" "Sanitizer tests (without the slow ones)" "-LE slow" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCINELLE_SANITIZE=ON -DCINELLE_BENCH=OFF
      ;;
    fuzz)
      note "libFuzzer build (build/fuzz)"
      share_corpus build/fuzz
      # Every library is instrumented for coverage and the sanitizers, so that the fuzz
      # targets are guided by, and checked in, the code they reach.
      fuzz_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCINELLE_FUZZ=ON -DCINELLE_SANITIZE=ON
        -DCINELLE_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
        -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link)
      target=""
      if cmake -S "$root" -B build/fuzz -G Ninja "${fuzz_options[@]}" >/dev/null &&
        (($(ninja -C build/fuzz -t targets all 2>/dev/null | grep -c '^fuzzers:') > 0)); then
        target=fuzzers
      fi
      build_and_test fuzz build/fuzz "$target" "Fuzz runs" "-L fuzz" "${fuzz_options[@]}"
      ;;
    *)
      echo "test.sh: unknown stage $stage" >&2
      stage_failed "$stage" "unknown stage"
      ;;
  esac
  summary[-1]+=" [$((SECONDS - start)) s]"
done

note "Summary"
printf '%s\n' "${summary[@]}"
echo "total: $total_passed passed, $total_failed failed"
((total_failed == 0))
