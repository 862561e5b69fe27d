#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Quiet and idempotent: when everything is present it only checks and returns.
# While another job holds apt's or dpkg's lock (an unattended upgrade, a second apt), it
# waits and tries again, for at most CHIMECAST_APT_LOCK_WAIT seconds (default 600).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite
  libgtest-dev libgmock-dev googletest
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-alsa gstreamer1.0-tools
  libasound2-dev libasound2-plugins alsa-utils
  timgm6mb-soundfont fonts-wqy-microhei qt6-translations-l10n
  libmpg123-dev
  icecast2 ffmpeg
  dpkg-dev lintian desktop-file-utils appstream systemd
  postgresql libqt6sql6-psql libpq-dev
  libsystemd-dev dbus-daemon libical-dev
  qt6-httpserver-dev libsodium-dev ssl-cert openssl chromium chromium-driver python3-selenium
)

# PostgreSQL's server refuses to run as root, and the CI runs as root: the tests start their
# private server as this unprivileged system user. Created once; nothing else uses it.
PGTEST_USER=chimecast-pgtest
ensure_pgtest_user() {
  if ! id -u "$PGTEST_USER" >/dev/null 2>&1; then
    ${SUDO:-} useradd --system --no-create-home --shell /usr/sbin/nologin "$PGTEST_USER"
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

APT_LOCK_WAIT="${CHIMECAST_APT_LOCK_WAIT:-600}"

# apt-get with its arguments; a failure because apt's or dpkg's lock is held is retried
# every 5 s until APT_LOCK_WAIT seconds have passed, any other failure ends the script.
apt_get() {
  local start=$SECONDS told=0 errors
  errors=$(mktemp)
  while true; do
    if $SUDO apt-get -o DPkg::Lock::Timeout=5 "$@" 2>"$errors"; then
      rm -f "$errors"
      return 0
    fi
    if ! grep -qiE 'could not get lock|unable to acquire|is held by' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    if [ $((SECONDS - start)) -ge "$APT_LOCK_WAIT" ]; then
      cat "$errors" >&2
      echo "Another package job still holds the apt lock after ${APT_LOCK_WAIT} s; try again later." >&2
      rm -f "$errors"
      return 1
    fi
    if [ "$told" -eq 0 ]; then
      echo "Another package job holds the apt lock; waiting (at most ${APT_LOCK_WAIT} s)..." >&2
      told=1
    fi
    sleep 5
  done
}

if [ ${#missing[@]} -eq 0 ]; then
  ensure_pgtest_user
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_pgtest_user
