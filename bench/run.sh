#!/usr/bin/env bash
# `make bench`: runs the benchmarks against the given Release binary.
# Usage: bench/run.sh PATH_TO_PALISOR [section...]
set -euo pipefail
cd "$(dirname "$0")/.."
export PALISOR_BIN="${1:?usage: bench/run.sh PATH_TO_PALISOR [section...]}"
shift
mkdir -p bench/out
# 5,000 idle connections need as many descriptors in the service and in the client.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
exec node bench/run.mjs "$@"
