#!/usr/bin/env bash
# Installs, through apt-get, every Debian package the build, the tests and the
# demo need, when it is missing. Idempotent; silent when everything is there.
set -euo pipefail
PKGS=(
  build-essential g++ cmake make pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  dante-server microsocks ncompress
  clang libclang-rt-14-dev
  util-linux procps python3
)
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # The dante package may start a system proxy of its own; the tests start
  # their own instances on free ports and do not use it.
fi
