#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a source file that git tracks lacks its SPDX line (the files
# and comment forms of tools/add_spdx.sh, which adds them).
set -euo pipefail
exec bash "$(dirname "$0")/add_spdx.sh" --check
