#!/bin/sh
# Makes the zip for Windows users from the Windows build (CPack) and checks that it holds
# exactly the two DLLs, the text and the licence.
# Usage: scripts/windows-package.sh [WINDOWS_BUILD]
set -eu
build="${1:-build-win}"
if [ ! -f "$build/CPackConfig.cmake" ]; then
    echo "windows-package: $build has no packaging configuration: the top-level CMakeLists.txt" \
         "must include cmake/packaging.cmake" >&2
    exit 1
fi
rm -rf "$build/package"
if ! (cd "$build" && cpack --config CPackConfig.cmake >cpack.log 2>&1); then
    cat "$build/cpack.log" >&2
    exit 1
fi
zip="$(ls "$build"/package/*.zip)"
top="$(basename "$zip" .zip)"
listing="$(cmake -E tar tf "$zip" | grep -v '/$' | sort)"
expected="$(printf '%s\n' "$top/LICENSE" "$top/README.txt" "$top/Veltrane.dll" "$top/VeltraneHost.dll" | sort)"
if [ "$listing" != "$expected" ]; then
    echo "windows-package: $zip holds" >&2
    printf '  %s\n' "$listing" >&2
    echo "windows-package: instead of" >&2
    printf '  %s\n' "$expected" >&2
    exit 1
fi
echo "package: $zip"
