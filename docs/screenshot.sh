#!/usr/bin/env bash
# Takes the screenshots of the window program under a virtual X display (Xvfb) with ImageMagick's
# import: the Key Generator and Encrypt tabs at the plain font, and again at a 13 pt desktop font
# set through the GTK settings, which Qt's GTK platform theme reads. Writes to docs/:
#   quillock_gui.png  quillock_gui_encrypt.png  quillock_gui_13pt.png  quillock_gui_13pt_encrypt.png
# the window started from a folder with a key file and a file on its command line, as a file
# manager starts it: quillock_gui_opened_with_file.png
# and, when the tests are built, the window encrypting a large file: quillock_gui_progress.png;
# a job of three files at work and done, at the plain font, at 13 pt and at 150 % scaling:
#   quillock_gui_several_{running,done}{,_13pt,_150}.png
#   docs/screenshot.sh [BUILD_DIR]     (default: build)
# The pictures of the Windows program (quillock_gui_windows_*.png: the tabs and the window at
# work at 100 %, a typed field at 100 % and 150 %) come from its tests under Wine, in the Windows
# build folder: QUILLOCK_SHOTS_TO=$PWD/../docs ctest -R 'gui.windows_(portable|typing)'
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/deps.sh"
quillock_need "${QUILLOCK_SCREENSHOT_PACKAGES[@]}"

build="${1:-$here/build}"
program="$build/bin/quillock_gui"
if [ ! -x "$program" ]; then
    echo "No $program: build first (./run.sh or cmake --build)." >&2
    exit 1
fi

# One run of the program in its own home, with a desktop font or none; both tabs shot.
#   shoot NAME [GTK_FONT]
shoot() {
    local name=$1 font=${2:-} home
    home=$(mktemp -d)
    mkdir -p "$home/config" "$home/runtime"
    chmod 700 "$home/runtime"
    local -a theme=()
    if [ -n "$font" ]; then
        mkdir -p "$home/config/gtk-3.0"
        printf '[Settings]\ngtk-font-name=%s\n' "$font" >"$home/config/gtk-3.0/settings.ini"
        theme=(QT_QPA_PLATFORMTHEME=gtk3)
    fi
    # The copy runs from a folder of its own, so its settings file lands there.
    cp "$program" "$build/bin/quillock" "$home/"
    env -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/config" \
        XDG_RUNTIME_DIR="$home/runtime" "${theme[@]}" \
        xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
            set -euo pipefail
            "$1" & pid=$!
            trap "kill $pid 2>/dev/null || true" EXIT
            window=$(xdotool search --sync --onlyvisible --name "^quillock_gui v")
            sleep 1
            import -window "$window" "$2.png"
            xdotool windowfocus --sync "$window" key --window "$window" ctrl+Tab
            sleep 1
            import -window "$window" "$2_encrypt.png"
        ' shot "$home/quillock_gui" "$here/docs/$name"
    rm -rf "$home"
    echo "Saved docs/$name.png and docs/${name}_encrypt.png"
}

# The window started as `quillock_gui --key KEYFILE FILE` from the files' folder.
shoot_opened() {
    local home
    home=$(mktemp -d)
    mkdir -p "$home/config" "$home/runtime" "$home/Documents"
    chmod 700 "$home/runtime"
    cp "$program" "$build/bin/quillock" "$home/"
    head -c 4096 /dev/urandom >"$home/Documents/quarterly report.pdf"
    "$build/bin/quillock" makekey AES "$home/Documents/my.key" >/dev/null
    (cd "$home/Documents" &&
        env -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/config" \
            XDG_RUNTIME_DIR="$home/runtime" \
            xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
                set -euo pipefail
                "$1" --key my.key "quarterly report.pdf" & pid=$!
                trap "kill $pid 2>/dev/null || true" EXIT
                window=$(xdotool search --sync --onlyvisible --name "^quillock_gui v")
                sleep 1
                import -window "$window" "$2.png"
            ' shot "$home/quillock_gui" "$here/docs/quillock_gui_opened_with_file")
    rm -rf "$home"
    echo "Saved docs/quillock_gui_opened_with_file.png"
}

shoot quillock_gui
shoot quillock_gui_13pt "DejaVu Sans 13"
shoot_opened

at_work="$build/tests/gui/progress_screenshot"
if [ -x "$at_work" ]; then
    out="$here/docs/quillock_gui_progress.png"
    xvfb-run -a -s "-screen 0 1024x768x24" "$at_work" "$out"
    echo "Saved $out"
fi

driver="$build/tests/gui/quillock_driver.so"
if [ -f "$driver" ]; then
    for variant in ":" "_13pt:13" "_150:"; do
        suffix=${variant%%:*} points=${variant#*:} shots=$(mktemp -d)
        scale=1
        [ "$suffix" = _150 ] && scale=1.5
        QT_SCALE_FACTOR=$scale bash "$here/tests/gui/several_files.sh" "$program" \
            "$build/bin/quillock" "$driver" "$shots" "$points" >/dev/null
        for shot in running done; do
            cp "$shots/several_$shot.png" "$here/docs/quillock_gui_several_$shot$suffix.png"
        done
        rm -rf "$shots"
    done
    echo "Saved docs/quillock_gui_several_*.png"
fi
