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
run_tests() {
  local build=$1; shift
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  (cd "$build" && ctest --output-on-failure -j "$(jobs)" "$@")
}
