#!/usr/bin/env bash
# IPC figure: a no-op command's round trip over the backend's WebSocket, one call in flight (the
# bench_ipc_roundtrip program of the build), against one HTTP/1.1 keep-alive request to a minimal
# loopback server (bench/reference/http_roundtrip.cpp, built by scripts/bench.sh), in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TALVEN_BUILD_DIR:-$root/build}
out=${BENCH_OUT:-$root/build/bench-out}
ours=$("$build/bench/bench_ipc_roundtrip" 2>/dev/null | grep '^sequential')
ref=$("$out/http_roundtrip" | grep '^sequential')
field() { sed -n "s/.* $1=\([0-9.]*\)us.*/\1/p" <<<"$2"; }
o50=$(field p50 "$ours"); o99=$(field p99 "$ours")
r50=$(field p50 "$ref"); r99=$(field p99 "$ref")
awk -v o="$o50" -v r="$r50" 'BEGIN { printf "ROW\tIPC: no-op round trip p50\t%.1f\t%.1f\t%.2f\t≤ 100 µs\t%s\tµs, 5000 sequential calls; reference: HTTP keep-alive on loopback\n", o, r, o / r, (o <= 100 ? "pass" : "fail") }'
awk -v o="$o99" -v r="$r99" 'BEGIN { printf "ROW\tIPC: no-op round trip p99\t%.1f\t%.1f\t%.2f\t≤ 500 µs\t%s\tµs, 5000 sequential calls; reference: HTTP keep-alive on loopback\n", o, r, o / r, (o <= 500 ? "pass" : "fail") }'
