# Sourced by the project's scripts: install_packages NAME PACKAGE... installs the Debian packages
# that are missing (as root; otherwise it names them and ends the script, as NAME).
install_packages() {
  local name=$1
  shift
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "$name: missing packages: ${missing[*]}" >&2
    echo "$name: run this script as root (or with sudo) once to install them" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
