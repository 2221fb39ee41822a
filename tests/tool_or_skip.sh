#!/usr/bin/env sh
# Runs TOOL with its arguments; when TOOL is not installed the test is
# skipped (exit 77), or fails when CI is set.
tool="$1"
shift
if command -v "$tool" >/dev/null 2>&1; then
    exec "$tool" "$@"
fi
echo "$tool is not installed"
[ -n "${CI:-}" ] && exit 1
exit 77
