#!/usr/bin/env bash
# Installs what building and testing the setup needs on a Debian 12 machine:
# MinGW-w64 for i686, Wine (32-bit), Xvfb, a Russian locale, ImageMagick and
# the DejaVu fonts (the wizard's pictures are drawn with them), the GoogleTest
# sources, the LZO 2.10 source package, and NSIS (the peer of the installation
# benchmark), osslsigncode and OpenSSL (signed setups and their tests' throw-away
# certificates). Safe to run again: it only calls apt when something is missing,
# and leaves the machine's apt sources alone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
third="$here/third_party"

need_root() { if [ "$(id -u)" != 0 ]; then echo "run as root (apt-get)" >&2; exit 1; fi; }

pkgs=(g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686
      wine wine32:i386 wine64 xvfb xauth x11-utils imagemagick fonts-dejavu-core locales
      cmake make googletest liblzo2-dev lzop zlib1g-dev clang libclang-rt-14-dev dpkg-dev python3 nsis
      osslsigncode openssl)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  need_root
  if ! dpkg --print-foreign-architectures | grep -qx i386; then dpkg --add-architecture i386; fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Russian locale, so that Wine's ANSI code page can be 1251.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf8$'; then
  need_root
  sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi

# LZO 2.10 source through a private apt state; the machine's sources stay as
# they are. The source entries are the machine's own Debian entries (its
# mirror, its keyring; its proxy comes with apt's own configuration), turned
# into deb-src for the release the machine runs.
if [ ! -f "$third/lzo2/src/lzo1x_1.c" ]; then
  apt_dir="$third/apt"
  mkdir -p "$apt_dir/lists/partial" "$third/lzo2"
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  python3 - "$codename" "$apt_dir/sources.list" /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
      /etc/apt/sources.list.d/*.sources <<'PY'
import os, sys
codename, out, files = sys.argv[1], sys.argv[2], sys.argv[3:]
lines = []
for path in files:
    if not os.path.isfile(path):
        continue
    text = open(path, encoding="utf-8", errors="replace").read()
    if path.endswith(".sources"):  # deb822 stanzas
        for stanza in text.split("\n\n"):
            fields = {}
            for line in stanza.splitlines():
                if line and not line.startswith("#") and ":" in line and not line[0].isspace():
                    key, value = line.split(":", 1)
                    fields[key.strip().lower()] = value.strip()
            if fields.get("enabled", "yes").lower() == "no" or "deb" not in fields.get("types", "").split():
                continue
            if codename not in fields.get("suites", "").split() or "main" not in fields.get("components", "").split():
                continue
            options = "[signed-by=%s] " % fields["signed-by"] if "signed-by" in fields else ""
            for uri in fields.get("uris", "").split():
                lines.append("deb-src %s%s %s main" % (options, uri, codename))
    else:  # one-line entries: deb [options] URI SUITE COMPONENT...
        for line in text.splitlines():
            words = line.split("#", 1)[0].split()
            if not words or words[0] != "deb":
                continue
            options = []
            while len(words) > 1 and words[1].startswith("["):
                options.append(words.pop(1))
                if options[-1].endswith("]"):
                    break
            if len(words) >= 4 and words[2] == codename and "main" in words[3:]:
                lines.append(" ".join(["deb-src"] + options + [words[1], codename, "main"]))
if not lines:
    sys.exit("no Debian entry for %s with main among the machine's apt sources" % codename)
open(out, "w").write("\n".join(dict.fromkeys(lines)) + "\n")
PY
  aptopts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=-
           -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root)
  apt-get "${aptopts[@]}" update -qq
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get "${aptopts[@]}" source -qq lzo2 >/dev/null)
  src=$(find "$tmp" -maxdepth 1 -type d -name 'lzo2-*' | head -n1)
  [ -n "$src" ] || { echo "lzo2 source not unpacked" >&2; exit 1; }
  rm -rf "$third/lzo2"; mv "$src" "$third/lzo2"; rm -rf "$tmp"
fi
echo "dependencies ready"
