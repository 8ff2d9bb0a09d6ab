# Installs the Debian packages named as arguments that are not installed yet;
# a name may carry an architecture (libpng-dev:arm64). Sourced by scripts/run
# and scripts/test; all output goes to stderr.

# The command prefix that runs a command as root: nothing for root, sudo
# otherwise; fails when there is no sudo.
as_root_prefix() {
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "mandelview: root is needed for this and there is no sudo: $*" >&2
            return 1
        fi
        as_root=(sudo)
    fi
}

# Lets dpkg install the packages of a foreign architecture beside the host's
# (multiarch); the next ensure_packages fetches that architecture's lists.
ensure_architecture() {
    local architecture="$1"
    if [ "$(dpkg --print-architecture)" = "$architecture" ] ||
        dpkg --print-foreign-architectures | grep -qx "$architecture"; then
        return 0
    fi
    local as_root=()
    as_root_prefix "dpkg --add-architecture $architecture" || return 1
    echo "mandelview: adding the $architecture architecture to dpkg" >&2
    "${as_root[@]}" dpkg --add-architecture "$architecture" </dev/null >&2
}

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != "installed" ]; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local as_root=()
    as_root_prefix "${missing[*]}" || return 1
    echo "mandelview: installing ${missing[*]}" >&2
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null >&2 &&
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null >&2
}

# node and npm, from Debian's packages only when there are none on the PATH:
# a machine may have them from elsewhere (Debian's npm would not install
# beside another nodejs).
ensure_node_and_npm() {
    if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
        return 0
    fi
    ensure_packages nodejs npm
}

# The web edition's tools: Emscripten (with Debian's acorn for its
# optimiser), ImageMagick for the page's icons, node and npm, and the page's
# packages as package-lock.json pins them, installed by npm ci when the lock
# is newer than what is installed.
ensure_web_tools() {
    local web="$1"
    ensure_packages cmake ninja-build emscripten node-acorn imagemagick
    ensure_node_and_npm
    if [ ! -f "$web/node_modules/.package-lock.json" ] ||
        [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
        echo "mandelview: installing the page's packages (npm ci)" >&2
        (cd "$web" && npm ci --no-audit --no-fund </dev/null >&2)
    fi
}
