#!/usr/bin/env bash
# Builds an installable package into dist/:
#   scripts/package.sh msi   the Windows installer (scripts/package-msi.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
[ $# -gt 0 ] && shift
case $kind in
  msi) exec scripts/package-msi.sh "$@" ;;
  *)
    echo "usage: $0 msi" >&2
    exit 2
    ;;
esac
