#!/usr/bin/env bash
# Benchmark of flatcsv.dask on a LocalCluster of worker processes on this machine, every row side
# by side in one run on the same cluster, after checking that each pair gives the same output:
# flatcsv.dask.convert against dask.dataframe.read_fwf(...).to_csv(...), flatcsv.dask.read_fwf
# against dask.dataframe.read_fwf, and flatcsv.dask.convert on 1, 2, 4 and 8 workers against one
# `flatcsv sep` of the same data.
#
#   bash bench/dask/run.sh [--size 256M] [--runs 3] [--workers 8] [--keep-data]   # --help for all
#
# It builds the release tree's tool, library and data generator, and runs with a Python that has
# Dask, distributed and pandas (the first python3 on the PATH that has them, else Debian's
# /usr/bin/python3: bash scripts/bootstrap-debian.sh installs them). The data goes to
# build/bench-data/dask, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build build/release --target flatcsv flatcsv_tool flatcsv_bench_data >/dev/null

python=""
for candidate in "$(command -v python3 || true)" /usr/bin/python3; do
  if [ -n "$candidate" ] &&
     "$candidate" -c "import dask.dataframe, distributed, pandas" 2>/dev/null; then
    python="$candidate"
    break
  fi
done
if [ -z "$python" ]; then
  echo "bench/dask/run.sh: no Python with Dask, distributed and pandas (Debian: python3-dask," \
       "python3-distributed, python3-pandas; bash scripts/bootstrap-debian.sh)" >&2
  exit 1
fi
FLATCSV_LIBRARY="$PWD/build/release/libflatcsv.so.1" PYTHONPATH="$PWD/bindings/python" \
  PYTHONDONTWRITEBYTECODE=1 exec "$python" bench/dask/run.py "$@"
