# Sourced by run.sh and test.sh: installs the Debian packages that are missing.
# Usage: quillock_need PACKAGE...

quillock_need() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "quillock needs these Debian packages: ${missing[*]}" >&2
            echo "Install them as root: apt-get install --no-install-recommends ${missing[*]}" >&2
            return 1
        fi
    fi
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    if ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
        "${sudo[@]}" apt-get update -q &&
            "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# What every build needs: compiler, CMake, OpenSSL, Qt 6 Widgets and the test frameworks (strace
# watches the console program's system calls in a test).
QUILLOCK_BUILD_PACKAGES=(g++ cmake make pkgconf libssl-dev openssl libgtest-dev strace
    qt6-base-dev libgl-dev fonts-dejavu-core xvfb xauth
    desktop-file-utils lintian dpkg-dev man-db groff-base file)
