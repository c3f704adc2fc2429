#!/usr/bin/env bash
# Sets up, builds and runs Gleanwire on Debian 12. Installs what is missing when run as root,
# from a root shell or through sudo; under sudo, the build and the run then go on as the user
# who called sudo, so the tree holds no files that only root can change.
#   ./dev.sh run            build the program, then run the demo (tools/demo/run_demo.sh)
#   ./dev.sh test           build, then run every test
#   ./dev.sh test --asan    every test under AddressSanitizer and UBSan (in build-asan/)
#   ./dev.sh test --tsan    every test under ThreadSanitizer (in build-tsan/)
#   ./dev.sh test --thread-safety   clang build of the program that checks the lock annotations (build-clang/)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
    g++ cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libssl-dev libsqlite3-dev libexpat1-dev zlib1g-dev nlohmann-json3-dev libmicrohttpd-dev
    python3 sharutils
    qt6-base-dev libsecret-1-dev xdg-utils
    par2 7zip unar
)
# Only `test` installs these: clang for the thread-safety build, real servers the socket
# library is tested against (SOCKS, FTP), a real browser for the web pages (with a font for its
# screenshots), an HTTP client, the load tool and reference server of bench/web, python3-yenc
# (an independent yEnc encoder), stunnel4 and openssl (TLS in front of the test news server),
# and a Secret Service (gnome-keyring) on a session bus of its own for the password tests.
TEST_PACKAGES=(
    clang
    dante-server python3-pyftpdlib vsftpd
    chromium fonts-dejavu-core curl wrk nginx
    python3-yenc stunnel4 openssl
    gnome-keyring dbus
)

install_missing_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>&1 | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local line="apt-get install -y --no-install-recommends ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. As root, run:" >&2
        echo "  apt-get update && $line" >&2
        exit 1
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive $line
}

# Under sudo, everything after the install runs as the calling user, with that user's home.
continue_as_sudo_caller() {
    [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] || return 0
    local home
    home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
    exec runuser -u "$SUDO_USER" -- env HOME="$home" "$PWD/dev.sh" "$@"
}

build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)" ${TARGET:+--target "$TARGET"}
}

# The program and the tools the demo uses, nothing else.
build_program() {
    cmake -S . -B build -G Ninja >/dev/null
    cmake --build build -j "$(nproc)" --target gleanwire gw-newsd gw-postenc gwreg gw-webd
}

run_tests() {
    local dir=$1
    shift
    # "$@" may wrap ctest (setarch for ThreadSanitizer).
    "$@" ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
}

command=${1:-}
variant=${2:-}
if [ "$command" = test ]; then
    install_missing_packages "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
else
    install_missing_packages "${PACKAGES[@]}"
fi
continue_as_sudo_caller "$@"
case "$command:$variant" in
    run:)
        build_program
        tools/demo/run_demo.sh build
        ;;
    test:)
        build build
        run_tests build
        ;;
    test:--asan)
        build build-asan -DGLEANWIRE_SANITIZE=address -DGLEANWIRE_BENCH=OFF
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
        ;;
    test:--tsan)
        build build-tsan -DGLEANWIRE_SANITIZE=thread -DGLEANWIRE_BENCH=OFF
        # TSan needs the narrow address-space randomisation that setarch -R gives.
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
            run_tests build-tsan setarch "$(uname -m)" -R
        ;;
    test:--thread-safety)
        # The check is the compile: clang proves every guarded member is touched under its lock.
        # The program, its window and the test news server hold all the shared state; the tests
        # need not be built a second time.
        CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DGLEANWIRE_THREAD_SAFETY=ON \
            -DGLEANWIRE_BENCH=OFF >/dev/null
        cmake --build build-clang -j "$(nproc)" --target gleanwire gleanwire_window gw-newsd
        ;;
    *)
        echo "usage: $0 run | test [--asan | --tsan | --thread-safety]" >&2
        exit 2
        ;;
esac
