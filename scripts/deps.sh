# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright (C) 2026 the vizezoro developers

# Sourced by the scripts: makes sure the Debian packages a build needs are there, and sets up
# the build folders.
#
# What each kind of work needs stands once, in NEEDS below, as CHECK:PACKAGE pairs: the check
# is a command, or the absolute path of a file that the package installs.
# ensure_needs KIND ... — for each pair of those kinds whose command or file is missing,
# installs the package when running as root, else names it and stops.
# optional_needs KIND ... — the same for packages that only some tests need: when they cannot
# be installed they are named, and the tests that need them skip themselves.
# ensure_packages / optional_packages CHECK:PACKAGE ... do the same for pairs given directly
# (for a package whose name only the machine can tell, such as clang's runtime).

declare -A NEEDS=(
    [build]="g++:g++ cmake:cmake /usr/include/zlib.h:zlib1g-dev /usr/include/nettle/sha2.h:nettle-dev /usr/include/postgresql/libpq-fe.h:libpq-dev pkg-config:pkg-config /usr/include/libftdi1/ftdi.h:libftdi1-dev"
    [tests]="/usr/include/gtest/gtest.h:libgtest-dev"
    [tests-optional]="strace:strace gpasm:gputils rsvg-convert:librsvg2-bin /usr/share/doc/postgresql/copyright:postgresql"
    [benchmark]="/usr/include/benchmark/benchmark.h:libbenchmark-dev"
    [tidy]="clang-tidy:clang-tidy"
    [fuzz]="clang++:clang"
    [kernel-test]="qemu-system-x86_64:qemu-system-x86 /usr/share/doc/linux-image-amd64:linux-image-amd64 /usr/share/doc/linux-headers-amd64:linux-headers-amd64 /usr/src/linux-source-6.1.tar.xz:linux-source-6.1 /usr/share/doc/busybox-static:busybox-static gpioinfo:gpiod cpio:cpio strace:strace make:make"
    [package]="dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian /usr/share/bash-completion/bash_completion:bash-completion"
)

# The pairs of the named kinds, one a line.
needs_of() {
    local kind
    for kind in "$@"; do
        [[ -v NEEDS[$kind] ]] || { echo "deps.sh: no kind of work named $kind" >&2; exit 1; }
        printf '%s\n' ${NEEDS[$kind]}
    done
}

# The packages of the CMD:PACKAGE pairs whose command (or file, for an absolute path) is
# missing, one a line.
missing_packages() {
    local pair check package
    for pair in "$@"; do
        check=${pair%%:*}
        package=${pair#*:}
        if [[ $check == /* ]]; then
            [[ -e $check ]] || echo "$package"
        else
            command -v "$check" >/dev/null 2>&1 || echo "$package"
        fi
    done
}

# Installs the named packages with apt-get when running as root; false when it cannot.
install_packages() {
    [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1 || return 1
    echo "Installing $* ..." >&2
    apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [[ ${#missing[@]} -eq 0 ]] && return 0
    install_packages "${missing[@]}" && return 0
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
}

optional_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [[ ${#missing[@]} -eq 0 ]] && return 0
    install_packages "${missing[@]}" ||
        echo "Not installed: ${missing[*]}; the tests that need them are skipped" >&2
}

ensure_needs() {
    local pairs
    mapfile -t pairs < <(needs_of "$@")
    ensure_packages "${pairs[@]}"
}

optional_needs() {
    local pairs
    mapfile -t pairs < <(needs_of "$@")
    optional_packages "${pairs[@]}"
}

# The generator to use: Ninja when it is installed, else Make.
cmake_generator() {
    if command -v ninja >/dev/null 2>&1; then echo Ninja; else echo "Unix Makefiles"; fi
}

# The tree these scripts belong to.
vizezoro_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# configure_build FOLDER [CMake options...] — sets up FOLDER as a build of the tree. A folder
# set up already keeps its generator (one set up by hand with the README's cmake line is a
# Make build, which CMake refuses to turn into a Ninja one); a new one gets cmake_generator's.
configure_build() {
    local build=$1
    shift
    local -a generator=()
    [[ -f $build/CMakeCache.txt ]] || generator=(-G "$(cmake_generator)")
    cmake -S "$vizezoro_tree" -B "$build" "${generator[@]}" "$@" >/dev/null
}

build_jobs() { nproc 2>/dev/null || echo 2; }

# A warning of the compiler or the linker, as a build prints it (file:line:column: warning:),
# for grep -E: warnings stay at zero in every build.
COMPILER_WARNING='^[^ ]+:[0-9]+(:[0-9]+)?: warning: |(^|/)ld(\.[a-z]+)?: warning: '
