# Sourced by the Windows packaging: the window program's part of the portable folder, and the
# installer. Functions only; nothing runs when the file is sourced.
#
#   quillock_image_arch IMAGE
#       prints the architecture a Windows program or DLL is built for: x86_64 or i686.
#   quillock_stage_window_program BUILD QT STAGE
#       puts quillock_gui.exe (from BUILD/bin) beside what STAGE already holds (quillock.exe), with
#       the Qt DLLs, the GCC runtime DLLs they import, the platform and style plugins (from the Qt
#       prefix QT) and the licence notes of what ships, for the architecture the window program
#       is built for. The settings file quillock_gui.ini is not
#       shipped: a portable copy writes it beside itself on its first start.
#   quillock_write_installer STAGE VERSION OUTPUT ICON PATHTOOL
#       builds OUTPUT, the NSIS installer of everything in STAGE (packaging/windows/installer.nsi)
#       for the architecture of STAGE's quillock_gui.exe,
#       with the programs' icon ICON (the build's windows-icon/quillock.ico) and the build's PATH
#       tool PATHTOOL (bin/quillock_path_entry.exe, which the installer carries but does not ship).

quillock_window_program_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The Qt DLLs and plugins the window program loads, relative to the Qt prefix, and where each goes
# in the folder. Qt looks for plugins in folders named like their kind beside the program.
quillock_qt_files=(
    bin/Qt6Core.dll:.
    bin/Qt6Gui.dll:.
    bin/Qt6Widgets.dll:.
    bin/Qt6Network.dll:.
    bin/libstdc++-6.dll:.
    bin/libwinpthread-1.dll:.
    plugins/platforms/qwindows.dll:platforms
    plugins/styles/qwindowsvistastyle.dll:styles
)

# The GCC runtime DLL that the C++ DLLs import, by architecture: x86_64 unwinds with SEH, i686
# with DWARF tables.
declare -A quillock_gcc_dll=([x86_64]=libgcc_s_seh-1.dll [i686]=libgcc_s_dw2-1.dll)

# The licences of what ships beside the programs, from this machine's Debian packages of the very
# sources built: name in the folder, then the file.
quillock_licence_files=(
    Qt-copyright.txt:/usr/share/doc/qt6-base-dev/copyright
    LGPL-3.txt:/usr/share/common-licenses/LGPL-3
    GPL-3.txt:/usr/share/common-licenses/GPL-3
    GCC-runtime-copyright.txt:/usr/share/doc/gcc-mingw-w64-base/copyright
    MinGW-w64-copyright.txt:/usr/share/doc/mingw-w64-@DEV@-dev/copyright
    OpenSSL-copyright.txt:/usr/share/doc/openssl/copyright
    Apache-2.0.txt:/usr/share/common-licenses/Apache-2.0
)

quillock_image_arch() {
    case $(x86_64-w64-mingw32-objdump -f "$1" | sed -n 's/.*file format //p') in
    pei-x86-64) echo x86_64 ;;
    pei-i386) echo i686 ;;
    *)
        echo "window_program.sh: $1 is no Windows image of a known architecture" >&2
        return 1
        ;;
    esac
}

quillock_stage_window_program() {
    local build=$1 qt=$2 stage=$3 entry from to arch
    [ -f "$build/bin/quillock_gui.exe" ] || {
        echo "window_program.sh: no $build/bin/quillock_gui.exe" >&2
        return 1
    }
    arch=$(quillock_image_arch "$build/bin/quillock_gui.exe") || return 1
    install -m 644 "$build/bin/quillock_gui.exe" "$stage/"
    for entry in "${quillock_qt_files[@]}" "bin/${quillock_gcc_dll[$arch]}:."; do
        from=$qt/${entry%%:*}
        to=$stage/${entry##*:}
        [ -f "$from" ] || {
            echo "window_program.sh: the Qt build lacks $from" >&2
            return 1
        }
        mkdir -p "$to"
        install -m 644 "$from" "$to/"
    done
    mkdir -p "$stage/licences"
    for entry in "${quillock_licence_files[@]}"; do
        from=${entry#*:}
        from=${from/@DEV@/${arch/_/-}}
        [ -f "$from" ] || {
            echo "window_program.sh: no $from" >&2
            return 1
        }
        # CR LF, as Notepad expects.
        sed 's/\r*$/\r/' "$from" >"$stage/licences/${entry%%:*}"
    done
    sed 's/\r*$/\r/' "$quillock_window_program_here/THIRD-PARTY.txt" >"$stage/THIRD-PARTY.txt"
}

# Writes the lines that install and remove each file of the stage, so that the uninstaller
# removes exactly what the installer put there (and the folders, when nothing else is in them).
quillock_installer_lists() {
    local stage=$1 out=$2 file dir
    : >"$out/install_files.nsh"
    : >"$out/uninstall_files.nsh"
    while IFS= read -r dir; do
        printf 'SetOutPath "$INSTDIR%s"\n' "$(quillock_nsis_path "$dir")" >>"$out/install_files.nsh"
        while IFS= read -r file; do
            printf 'File "%s"\n' "$stage${dir:+/$dir}/$file" >>"$out/install_files.nsh"
            printf 'Delete "$INSTDIR%s\\%s"\n' "$(quillock_nsis_path "$dir")" "$file" \
                >>"$out/uninstall_files.nsh"
        done < <(find "$stage/$dir" -mindepth 1 -maxdepth 1 -type f -printf '%f\n' | sort)
    done < <(cd "$stage" && find . -type d -printf '%P\n' | sort)
    # Sub-folders after their files, the deepest first; the installation folder last of all.
    while IFS= read -r dir; do
        printf 'RMDir "$INSTDIR%s"\n' "$(quillock_nsis_path "$dir")" >>"$out/uninstall_files.nsh"
    done < <(cd "$stage" && find . -mindepth 1 -type d -printf '%P\n' | sort -r)
}

# A folder of the stage as a Windows path below the installation folder: "" or "\sub\folder".
quillock_nsis_path() {
    [ -n "$1" ] && printf '\\%s' "${1//\//\\}"
}

quillock_write_installer() {
    local stage=$1 version=$2 output=$3 icon=$4 path_tool=$5 work arch
    arch=$(quillock_image_arch "$stage/quillock_gui.exe") || return 1
    command -v makensis >/dev/null || {
        echo "window_program.sh: makensis is missing (Debian package nsis)" >&2
        return 1
    }
    work=$(mktemp -d)
    quillock_installer_lists "$stage" "$work"
    # The PATH tool travels inside the installer, which stores its file time: stripped and given
    # the commit's time like the staged files, so that two builds give the same installer.
    "$arch-w64-mingw32-strip" -o "$work/quillock_path_entry.exe" "$path_tool" &&
        quillock_sign_if_configured "$work/quillock_path_entry.exe" &&
        touch -d "@${SOURCE_DATE_EPOCH:-0}" "$work/quillock_path_entry.exe" || {
        rm -rf "$work"
        return 1
    }
    # With a certificate, makensis has the uninstaller signed as it writes it, before it packs it.
    local sign=()
    ! quillock_signing || sign=(-DSIGN="$quillock_window_program_here/sign.sh")
    makensis -V2 -INPUTCHARSET UTF8 \
        -DVERSION="$version" -DOUTPUT="$output" -DLISTS="$work" \
        -DICON="$icon" -DPATHTOOL="$work/quillock_path_entry.exe" -DARCH="$arch" "${sign[@]}" \
        "$quillock_window_program_here/installer.nsi" >"$work/makensis.log" 2>&1 &&
        quillock_sign_if_configured "$output" || {
        cat "$work/makensis.log" >&2
        rm -rf "$work"
        return 1
    }
    rm -rf "$work"
}

# Signing (packaging/windows/sign.sh): only when a certificate is configured; without one the
# artefacts are the same bytes as ever.
quillock_signing() { "$quillock_window_program_here/sign.sh" --configured; }
quillock_sign_if_configured() {
    ! quillock_signing || "$quillock_window_program_here/sign.sh" "$@" >&2
}

# The MinGW-w64 triplet of an architecture: x64 or x86.
quillock_triplet() {
    case "$1" in
    x64) echo x86_64-w64-mingw32 ;;
    x86) echo i686-w64-mingw32 ;;
    *)
        echo "window_program.sh: unknown architecture $1" >&2
        return 1
        ;;
    esac
}

#   quillock_write_msi STAGE VERSION ARCH OUTPUT ICON PATHTOOL
#       builds OUTPUT, the Windows Installer package of everything in STAGE for ARCH (x64 or
#       x86) with wixl (packaging/windows/msi.py and quillock.wxs); the package installs the PATH
#       tool beside the programs and runs it from there.
quillock_write_msi() {
    local stage=$1 version=$2 arch=$3 output=$4 icon=$5 path_tool=$6 work triplet status=0
    command -v wixl >/dev/null && command -v faketime >/dev/null || {
        echo "window_program.sh: wixl or faketime is missing (Debian packages wixl, faketime)" >&2
        return 1
    }
    triplet=$(quillock_triplet "$arch") || return 1
    work=$(mktemp -d)
    "$triplet-strip" -o "$work/quillock_path_entry.exe" "$path_tool" &&
        quillock_sign_if_configured "$work/quillock_path_entry.exe" &&
        touch -d "@${SOURCE_DATE_EPOCH:-0}" "$work/quillock_path_entry.exe" &&
        python3 "$quillock_window_program_here/msi.py" "$stage" "$version" "$arch" "$icon" \
            "$work/quillock_path_entry.exe" "$output" &&
        quillock_sign_if_configured "$output" || status=1
    rm -rf "$work"
    return $status
}
