#!/usr/bin/env bash
# Takes docs/dialog-*.png: every dialog rendered offscreen by the dialog tests.
#   docs/make-dialog-screenshots.sh [BUILD_DIR]   (default: build; needs dialogs_tests)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tests=$build/tests/gui/dialogs_tests
[ -x "$tests" ] || { echo "build $tests first: cmake --build $build --target dialogs_tests" >&2; exit 1; }
GW_SCREENSHOT_DIR=$PWD/docs QT_QPA_PLATFORM=offscreen "$tests" screenshots
