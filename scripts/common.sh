# What the scripts share; sourced, never run:  . scripts/common.sh

# The jobs of a build or a test run: the machine's cores, at most 8, or
# QWK_JOBS when it is set.
qwk_jobs() {
  local jobs=${QWK_JOBS:-$(nproc)}
  [ "$jobs" -gt 8 ] && jobs=8
  echo "$jobs"
}

# Wine ready to run the Windows build: the prefix build/windows/wineprefix
# (made the first time, its log in the directory $1), one wine server for
# the whole run with its output nowhere, so that wine's background processes
# never hold a build's or a test's output open, and its system processes
# (services, devices, desktop) started here, with their output nowhere too.
# Each runs without address randomisation, as the tests do (the toolchain
# file says why). The caller stops the server (qwk_wine_stop) when it is done.
qwk_wine_start() {
  local log_dir=$1
  export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all
  mkdir -p "$WINEPREFIX" "$log_dir"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the wine prefix (log: $log_dir/wineboot.log)"
    setarch -R wineboot --init >"$log_dir/wineboot.log" 2>&1 </dev/null
    wineserver -w
  fi
  wineserver -p >/dev/null 2>&1 </dev/null
  setarch -R wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

qwk_wine_stop() { wineserver -k >/dev/null 2>&1 || true; }

# scripts/test-package installs the package qwkassign system-wide and purges
# it again, so it stops, naming itself ($1), rather than remove one that is
# installed already; scripts/test asks the same before its long builds.
qwk_package_installed() { [ "$(dpkg-query -W -f='${Status}' qwkassign 2>/dev/null)" = "install ok installed" ]; }
qwk_stop_if_package_installed() {
  if qwk_package_installed; then
    echo "$1: the package qwkassign is installed already: remove it first" >&2
    exit 1
  fi
}
