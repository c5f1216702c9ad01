#!/usr/bin/env bash
# Builds the unit tests with ThreadSanitizer in build/tsan and runs the
# tests of the parallel walk, the search service, the sort and the two-thread
# report writer under it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIRHOUND_SANITIZE=thread >/dev/null
cmake --build build/tsan --target dirhound_unit_tests >/dev/null
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
build/tsan/tests/dirhound_unit_tests --gtest_filter='Walk*:*Walk*:DirHandles*:DirPath*:DirStack*:ReadAhead*:*Service*:Write*:SortResults*:*SortAgainstReference*:Watched*' --gtest_brief=1
