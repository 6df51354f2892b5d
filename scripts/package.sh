#!/usr/bin/env bash
# Makes Cindervale's Debian package: installs what is missing, builds the program and the
# command-line tools (no tests) in build-package/, and writes
# build-package/package/cindervale_<version>_<architecture>.deb with CPack, its library
# dependencies found by dpkg-shlibdeps. Install it with `apt-get install ./cindervale_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCINDERVALE_BUILD_TESTS=OFF
cmake --build build-package -j"$(nproc)"
rm -f build-package/package/cindervale_*.deb
(cd build-package && cpack -G DEB)
ls build-package/package/cindervale_*.deb
