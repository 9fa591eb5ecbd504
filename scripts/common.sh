# Shared by the scripts; sourced, not run.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ensure_deps() {
  local missing=()
  while read -r pkg; do
    pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] || continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < "$ROOT/scripts/deps"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# Processors this process may run on (taskset narrows it).
jobs() { nproc 2>/dev/null || echo 2; }

# build_agent <folder>: the executable, its library and its message catalogue,
# as scripts/run runs them and packaging/install installs them.
build_agent() {
  cmake -S "$ROOT" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRAVEL_TESTS=OFF
  cmake --build "$1" -j "$(jobs)" --target Ostravel csl_catalogue
}

# configure_test_build <folder>: the CI build, with AddressSanitizer and UBSan.
# -g1 keeps the line tables the sanitizer reports need, at a fraction of -g
# (the Debug type's own "-g" would override it, hence the _DEBUG flags).
configure_test_build() {
  cmake -S "$ROOT" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
    -DOSTRAVEL_SANITIZE=ON -DOSTRAVEL_TESTS=ON
}

# run_tests <folder> [ctest arguments...]
# A fresh build has no test timings, so ctest would start the tests in an
# arbitrary order and a two-minute test could start last. The recorded
# timings (tests/ctest_cost.txt) let it start the long ones first. Many tests
# spend their time waiting on peers and child processes, hence two per
# processor; every test must hold under that load anyway.
run_tests() {
  local build=$1; shift
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  local cost="$build/Testing/Temporary/CTestCostData.txt"
  if [ ! -s "$cost" ] && [ -f "$ROOT/tests/ctest_cost.txt" ]; then
    mkdir -p "$(dirname "$cost")"
    cp "$ROOT/tests/ctest_cost.txt" "$cost"
  fi
  (cd "$build" && ctest --output-on-failure -j "$(($(jobs) * 2))" "$@")
}

# check_format: every C++ file changed since the commit that formatted the
# whole tree must be clang-format clean (Debian 12's clang-format, the
# project's .clang-format). Without that commit in the history (a shallow
# clone, an exported tree), every tracked C++ file is checked.
check_format() {
  local base files
  base=$(git -C "$ROOT" log -1 --format=%H --grep='^Format the whole tree' 2>/dev/null || true)
  if [ -n "$base" ]; then
    files=$(git -C "$ROOT" diff --name-only --diff-filter=ACMR "$base" -- \
      '*.cpp' '*.h' '*.cc' '*.c' '*.hpp')
  else
    files=$(git -C "$ROOT" ls-files -- '*.cpp' '*.h' '*.cc' '*.c' '*.hpp' 2>/dev/null || true)
  fi
  [ -n "$files" ] || return 0
  local bad
  bad=$(cd "$ROOT" && printf '%s\n' $files | xargs -r -P "$(jobs)" -n 50 \
    clang-format --dry-run 2>&1 | { grep -oE '^[^:]+:[0-9]+:[0-9]+: warning' || true; } | cut -d: -f1 | sort -u)
  if [ -n "$bad" ]; then
    echo "These files are not clang-format clean (run: clang-format -i FILE):" >&2
    printf '  %s\n' $bad >&2
    return 1
  fi
}
