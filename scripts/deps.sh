# Sourced by the scripts: makes sure the Debian packages a build needs are there.
# ensure_packages CMD:PACKAGE ... — for each pair whose command or file is missing, installs
# the package when running as root, else names it and stops.
ensure_packages() {
    local missing=()
    local pair check package
    for pair in "$@"; do
        check=${pair%%:*}
        package=${pair#*:}
        if [[ $check == /* ]]; then
            [[ -e $check ]] || missing+=("$package")
        else
            command -v "$check" >/dev/null 2>&1 || missing+=("$package")
        fi
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing ${missing[*]} ..." >&2
        apt-get update -qq >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

# The generator to use: Ninja when it is installed, else Make.
cmake_generator() {
    if command -v ninja >/dev/null 2>&1; then echo Ninja; else echo "Unix Makefiles"; fi
}

build_jobs() { nproc 2>/dev/null || echo 2; }

# optional_packages CMD:PACKAGE ... — the same for packages that only some tests need: installed
# when running as root, otherwise named, and the tests that need them skip themselves.
optional_packages() {
    local pair check package missing=()
    for pair in "$@"; do
        check=${pair%%:*}
        package=${pair#*:}
        command -v "$check" >/dev/null 2>&1 || missing+=("$package")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing ${missing[*]} (for some of the tests) ..." >&2
        apt-get update -qq >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null ||
            echo "Could not install ${missing[*]}; the tests that need them are skipped" >&2
    else
        echo "Not installed: ${missing[*]}; the tests that need them are skipped" >&2
    fi
}
