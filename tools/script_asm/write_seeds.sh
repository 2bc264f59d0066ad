#!/usr/bin/env bash
# Writes the script fuzz targets' assembled seeds: the default game data's
# scripts and tools/script_asm/seeds, each into both script corpora.
# Usage: tools/script_asm/write_seeds.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/../.."
asm="${1:-build/release}/tools/myr-script-asm"
for src in tools/gamedata/default/scripts/*.myrs tools/script_asm/seeds/*.myrs; do
  for corpus in tests/fuzz/corpus/script_decoder tests/fuzz/corpus/script_run; do
    "$asm" "$src" "$corpus/asm_$(basename "$src" .myrs)"
  done
done
