# Sourced by run.sh and test.sh: installs the Debian packages that are missing.
# Usage: quillock_need PACKAGE...

quillock_need() {
    local missing=() pkg installed
    # One query for all of them: a package that is unknown or not fully installed is missing.
    installed=" $(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "$@" 2>/dev/null |
        sed -n 's/^installed //p' | tr '\n' ' ')"
    for pkg in "$@"; do
        case "$installed" in
            *" $pkg "*) ;;
            *) missing+=("$pkg") ;;
        esac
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
    if [ ${#sudo[@]} -gt 0 ]; then
        echo "quillock needs these Debian packages: ${missing[*]}" >&2
        echo "Installing them with: sudo apt-get install --no-install-recommends (sudo may ask for your password)" >&2
    else
        echo "Installing the missing Debian packages: ${missing[*]}" >&2
    fi
    export DEBIAN_FRONTEND=noninteractive
    quillock_add_architectures "${missing[@]}" || return 1
    if ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
        "${sudo[@]}" apt-get update -q &&
            "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# A package named PACKAGE:ARCH (wine32:i386) comes from a foreign architecture: dpkg learns it
# once, and apt's lists are fetched again for it. Uses the caller's sudo array.
quillock_add_architectures() {
    local pkg arch added=0
    for pkg in "$@"; do
        [[ $pkg == *:* ]] || continue
        arch=${pkg##*:}
        [ "$arch" = "$(dpkg --print-architecture)" ] && continue
        dpkg --print-foreign-architectures | grep -qx "$arch" && continue
        echo "Adding the Debian architecture $arch (for $pkg)" >&2
        "${sudo[@]}" dpkg --add-architecture "$arch" || return 1
        added=1
    done
    [ $added -eq 0 ] || "${sudo[@]}" apt-get update -q
}

# What building and running the console program needs: compiler, CMake, OpenSSL.
QUILLOCK_RUN_PACKAGES=(g++ cmake make pkgconf libssl-dev openssl)

# What building and running the window program adds: Qt 6 Widgets (and its SVG plugin, which draws
# the window icon), the OpenGL headers that Qt's CMake package asks for, and rsvg-convert, which
# renders the icons (the build requires it wherever the window program is built).
QUILLOCK_WINDOW_PACKAGES=(qt6-base-dev libqt6svg6 libgl-dev librsvg2-bin)

# What the tests add: GoogleTest; strace, which watches the console program's system calls in a
# test; exfatprogs and exfat-fuse, which make and mount an exFAT image, a file system without
# unnamed temporary files, for the kill test there; the DejaVu fonts that the window tests draw
# with; what the tests of the installed files use (a virtual X server, the desktop entry, AppStream
# and manual page checkers, bash completion); Python for the documentation's link test, with
# python3-cryptography for the reader of sealed files in docs/, the tests' second implementation
# of that format.
QUILLOCK_TEST_PACKAGES=(libgtest-dev strace exfatprogs exfat-fuse fonts-dejavu-core
    xvfb xauth x11-utils desktop-file-utils appstream man-db groff-base file bash-completion
    python3 python3-cryptography)

# What the packaging checks add: devscripts' hardening-check, and the Debian package build and
# its checks (build-essential is what dpkg-buildpackage assumes; debian/control lists the rest).
QUILLOCK_PACKAGING_PACKAGES=(devscripts build-essential dpkg-dev debhelper lintian)

# Everything a full build with every test needs (test.sh, the fuzz and benchmark scripts).
QUILLOCK_BUILD_PACKAGES=("${QUILLOCK_RUN_PACKAGES[@]}" "${QUILLOCK_WINDOW_PACKAGES[@]}"
    "${QUILLOCK_TEST_PACKAGES[@]}" "${QUILLOCK_PACKAGING_PACKAGES[@]}")

# What docs/screenshot.sh needs: a virtual X display, ImageMagick's import, xdotool to switch tabs,
# and Qt's GTK platform theme for the desktop font.
QUILLOCK_SCREENSHOT_PACKAGES=(xvfb xauth imagemagick xdotool qt6-gtk-platformtheme
    fonts-dejavu-core)

# What the Windows build needs (packaging/windows/deps.sh, cmake/mingw-w64-*.cmake): the
# MinGW-w64 cross compilers (x86_64 and i686) with POSIX threads and their binutils (windres,
# objdump); CMake and
# Ninja; dpkg-dev, perl, make and xz-utils to fetch, unpack and configure the OpenSSL and Qt
# sources; Debian's host Qt tools (moc, rcc, uic and their CMake packages), which the Qt cross
# build runs; GoogleTest's sources; Wine to run the Windows programs and tests (wine64 is the
# loader itself, wine32 from the i386 architecture the loader of 32-bit programs, which wine64
# starts for them; the wine package adds only wrapper scripts) and Wine's own fonts (Marlett draws
# the caption buttons, Tahoma is the dialog font) and the X libraries that its display driver
# loads at run time (only recommended by the wine packages); a virtual X display for the
# window program and ImageMagick's import to look at it; the DejaVu fonts, which the window tests
# draw with on Qt's offscreen platform; rsvg-convert and icotool (icoutils) for the programs' icon,
# NSIS's makensis for the installer, and Python to pack the zip.
QUILLOCK_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686 cmake ninja-build
    dpkg-dev perl make xz-utils qt6-base-dev qt6-base-dev-tools googletest wine64 wine32:i386
    fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1
    xvfb xauth imagemagick fonts-dejavu-core librsvg2-bin icoutils nsis python3
    wixl msitools faketime osslsigncode python3-yaml)

# What packaging/reproduce.sh needs beyond the two builds: Git to clone the commit, and diffoscope
# to show what differs.
QUILLOCK_REPRODUCE_PACKAGES=(git diffoscope-minimal)
