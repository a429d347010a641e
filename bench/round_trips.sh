#!/usr/bin/env bash
# The remote-control port's round trips over loopback TCP, from one run of the benchmarks:
# FREQ? and *IDN? against a minimal line server (the goal is within 1.2 times), and a
# frequency change with *OPC? against the waits the change must make, and a setting followed by
# its error check as two small writes against the same as one.
#   bench/round_trips.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build="${1:-build}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$build/prbs_bench" --benchmark_filter='BM_RoundTrip' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json
python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
def us(name):
    b = runs[name]
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    return b["real_time"] * scale
base = us("BM_RoundTripMinimalLineServer")
print(f"\nminimal line server: {base:.1f} us per round trip (median of 5)")
for name, label in (("BM_RoundTripFreqQuery", "FREQ?"), ("BM_RoundTripIdnQuery", "*IDN?")):
    t = us(name)
    print(f"{label:6} {t:8.1f} us   {t / base:.2f} x the minimal line server (goal 1.2)")
pair, one = us("BM_RoundTripSetThenCheckTwoWrites"), us("BM_RoundTripSetThenCheckOneWrite")
print(f"a setting then SYST:ERR? as two writes: {pair:.1f} us; as one write: {one:.1f} us")
f = runs["BM_RoundTripFrequencyChange"]
print(f"frequency change with *OPC?: {us('BM_RoundTripFrequencyChange') / 1e3:.1f} ms, of which "
      f"{f['mandated_wait_s'] * 1e3:.1f} ms mandated waits, {f['beyond_waits_s'] * 1e3:.2f} ms beyond")
PY
