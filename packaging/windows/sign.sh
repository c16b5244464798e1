#!/usr/bin/env bash
# Signs Windows programs, installers and MSI packages in place with Authenticode:
#   packaging/windows/sign.sh FILE...
#   packaging/windows/sign.sh --configured    exit status 0 when a certificate is configured
#
# The build calls it for every artefact when a certificate is configured, innermost first: the
# programs before the zip, the installer and the MSI pack them, the installer's uninstaller while
# makensis writes it, and the installer and the MSI last. Without a certificate the build never
# calls it, and its artefacts are the same bytes as ever.
#
# Environment (nothing of it belongs in the repository):
#   QUILLOCK_SIGN_PKCS12         a PKCS#12 file holding the key and its certificate chain, or
#   QUILLOCK_SIGN_PKCS11_MODULE  a PKCS#11 module (a token or hardware key), with
#   QUILLOCK_SIGN_PKCS11_KEY     the key's PKCS#11 URI or id, and
#   QUILLOCK_SIGN_CERTS          the certificate chain as a PEM or DER file (for PKCS#11; the
#                                token's own with QUILLOCK_SIGN_PKCS11_CERT instead)
#   QUILLOCK_SIGN_PASSWORD_FILE  a file whose first line is the password (PIN) of the key; or
#   QUILLOCK_SIGN_PASSWORD       the password itself. Either way it reaches osslsigncode through a
#                                pipe, never on a command line, and is never printed.
#   QUILLOCK_SIGN_TIMESTAMP      RFC 3161 time-stamp servers, blank-separated: a signature with a
#                                time stamp stays valid after the certificate expires. Without one
#                                the signatures carry none, and a warning says so.
#   QUILLOCK_SIGN_URL            the web address shown with the signature (optional).
set -euo pipefail

sign_configured() {
    [ -n "${QUILLOCK_SIGN_PKCS12:-}" ] || [ -n "${QUILLOCK_SIGN_PKCS11_MODULE:-}" ]
}

# The key and certificate options of osslsigncode, one a line.
sign_key_options() {
    if [ -n "${QUILLOCK_SIGN_PKCS12:-}" ]; then
        printf '%s\n' -pkcs12 "$QUILLOCK_SIGN_PKCS12"
        return
    fi
    [ -n "${QUILLOCK_SIGN_PKCS11_KEY:-}" ] || {
        echo "sign.sh: QUILLOCK_SIGN_PKCS11_MODULE needs QUILLOCK_SIGN_PKCS11_KEY" >&2
        return 1
    }
    printf '%s\n' -pkcs11module "$QUILLOCK_SIGN_PKCS11_MODULE"
    if [ -n "${QUILLOCK_SIGN_PKCS11_CERT:-}" ]; then
        printf '%s\n' -pkcs11cert "$QUILLOCK_SIGN_PKCS11_CERT"
    elif [ -n "${QUILLOCK_SIGN_CERTS:-}" ]; then
        printf '%s\n' -certs "$QUILLOCK_SIGN_CERTS"
    else
        echo "sign.sh: a PKCS#11 key needs QUILLOCK_SIGN_PKCS11_CERT or QUILLOCK_SIGN_CERTS" >&2
        return 1
    fi
    printf '%s\n' -key "$QUILLOCK_SIGN_PKCS11_KEY"
}

# The password on standard output, for the pipe into osslsigncode (printf is the shell's own:
# no process is started with it as an argument).
sign_password() {
    if [ -n "${QUILLOCK_SIGN_PASSWORD_FILE:-}" ]; then
        head -n 1 "$QUILLOCK_SIGN_PASSWORD_FILE" | tr -d '\r\n'
    else
        printf '%s' "${QUILLOCK_SIGN_PASSWORD:-}"
    fi
}

# Signs FILE in place: the signed copy is written beside it and renamed over it only when
# osslsigncode succeeded, so that a failure leaves the file as it was.
sign_file() {
    local file=$1 options=() stamp signed log
    mapfile -t options < <(sign_key_options)
    [ ${#options[@]} -gt 0 ] || return 1
    for stamp in ${QUILLOCK_SIGN_TIMESTAMP:-}; do options+=(-ts "$stamp"); done
    [ -z "${QUILLOCK_SIGN_URL:-}" ] || options+=(-i "$QUILLOCK_SIGN_URL")
    signed=$(mktemp "$file.signing.XXXXXX")
    log=$(mktemp)
    rm -f "$signed"
    if sign_password | osslsigncode sign "${options[@]}" -readpass - -h sha256 -n quillock \
        -in "$file" -out "$signed" >"$log" 2>&1; then
        mv -f "$signed" "$file"
        rm -f "$log"
        echo "sign.sh: signed ${file##*/}"
    else
        echo "sign.sh: ${file##*/} could not be signed:" >&2
        cat "$log" >&2
        rm -f "$signed" "$log"
        return 1
    fi
}

main() {
    if [ "${1:-}" = --configured ]; then
        sign_configured
        return
    fi
    sign_configured || {
        echo "sign.sh: no certificate configured (QUILLOCK_SIGN_PKCS12 or QUILLOCK_SIGN_PKCS11_MODULE)" >&2
        return 1
    }
    command -v osslsigncode >/dev/null || {
        echo "sign.sh: osslsigncode is missing (Debian package osslsigncode)" >&2
        return 1
    }
    [ -n "${QUILLOCK_SIGN_TIMESTAMP:-}" ] ||
        echo "sign.sh: no time-stamp server (QUILLOCK_SIGN_TIMESTAMP): the signatures end with the certificate" >&2
    local file
    for file in "$@"; do sign_file "$file"; done
}

main "$@"
