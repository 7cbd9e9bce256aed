# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright (C) 2026 the vizezoro developers

# Sourced by the scripts: makes sure the Debian packages a build needs are there.
# ensure_packages CMD:PACKAGE ... — for each pair whose command or file is missing, installs
# the package when running as root, else names it and stops.
# optional_packages CMD:PACKAGE ... — the same for packages that only some tests need: when
# they cannot be installed they are named, and the tests that need them skip themselves.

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

# The generator to use: Ninja when it is installed, else Make.
cmake_generator() {
    if command -v ninja >/dev/null 2>&1; then echo Ninja; else echo "Unix Makefiles"; fi
}

build_jobs() { nproc 2>/dev/null || echo 2; }
