#!/usr/bin/env bash
# Cross-builds the compiled libraries of the Windows program (zlib, nghttp2,
# curl over Schannel, re2, utf8proc, pugixml, googletest) from Debian's
# source packages of the very versions the Linux build uses, static, with
# mingw-w64, and prints the prefix they are installed in.
#
# The prefix is cached under $CORVANE_WINDOWS_CACHE (default
# ~/.cache/corvane/windows), keyed by the package versions and the
# compiler's, so a second run only prints it. A build goes into a temporary
# folder renamed into place at its end: a half-built prefix is never taken.
# The machine's apt sources are left alone; the source packages come through
# a source list and state folder of the script's own.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
cache="${CORVANE_WINDOWS_CACHE:-$HOME/.cache/corvane/windows}"
host=x86_64-w64-mingw32
cc="$host-gcc-posix"
cxx="$host-g++-posix"
jobs="$(nproc)"

log() { echo "windows-deps: $*" >&2; }

# The source package and version behind each binary package on this machine.
source_of() {
  dpkg-query -W -f='${source:Package} ${source:Version}\n' "$1"
}
declare -A VERSION
for bin in zlib1g-dev libnghttp2-14 libcurl4-openssl-dev libre2-dev libutf8proc-dev libpugixml-dev \
  libgtest-dev libcpp-httplib-dev; do
  read -r src ver < <(source_of "$bin")
  VERSION[$src]="$ver"
done
SOURCES=(zlib nghttp2 curl re2 utf8proc pugixml googletest cpp-httplib)

compiler_version="$("$cxx" -dumpfullversion -dumpversion 2>/dev/null | head -1) $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
key_text="$(for s in "${SOURCES[@]}"; do echo "$s ${VERSION[$s]}"; done; echo "$cxx $compiler_version")"
# The recipe below is part of the key too: a changed build gives a new prefix.
key="$( (echo "$key_text"; sed -n '/^# --- recipe ---$/,$p' "$0") | sha256sum | cut -c1-16)"
final="$cache/$key"
if [ -f "$final/prefix/.complete" ]; then
  echo "$final/prefix"
  exit 0
fi

mkdir -p "$cache"
work="$(mktemp -d "$cache/.build-$key.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
prefix="$work/prefix"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$work/src"

# --- recipe ---
# apt with a source list of its own: the same mirrors and suites as the
# machine's binary packages, for source packages only.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$apt_dir/sources.list.d/debian-src.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: $keyring

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: $keyring
EOF
: >"$apt_dir/sources.list"
APT_OPTS=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir"
  -o "Dir::Cache::archives=$apt_dir/archives"
  -o "APT::Sandbox::User=$(id -un)"
  -o "Debug::NoLocking=true"
)
# One index update per day is plenty; versions are pinned anyway.
if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null | head -1)" ]; then
  log "updating the source index"
  apt-get "${APT_OPTS[@]}" -qq update
fi

# The machine's version when the mirror still has it; a mirror keeps only a
# suite's newest revision, so otherwise the newest one of the same upstream
# release (a later Debian revision: security fixes only).
resolve() {
  local pkg="$1" want="${VERSION[$1]}" have
  have="$(apt-cache "${APT_OPTS[@]}" showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)"
  if grep -qxF "$want" <<<"$have"; then
    return
  fi
  local upstream="${want%-*}" best=""
  for v in $have; do
    [ "${v%-*}" = "$upstream" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
  done
  if [ -z "$best" ]; then
    log "the mirror has no source of $pkg $want (nor of its upstream release)"
    exit 1
  fi
  log "$pkg $want is gone from the mirror; taking $best"
  VERSION[$pkg]="$best"
}

fetch() { # source package -> unpacked tree in $work/src/<package>
  local pkg="$1" ver="${VERSION[$1]}" dl="$apt_dir/sources/$1_${VERSION[$1]}"
  if [ ! -f "$dl/.complete" ]; then
    rm -rf "$dl" && mkdir -p "$dl"
    log "fetching $pkg $ver"
    (cd "$dl" && apt-get "${APT_OPTS[@]}" -qq source --download-only "$pkg=$ver" >/dev/null)
    touch "$dl/.complete"
  fi
  (cd "$work/src" && dpkg-source -x --no-check "$dl"/*.dsc "$pkg" >/dev/null)
}

for s in "${SOURCES[@]}"; do
  resolve "$s"
  fetch "$s"
done

CFLAGS_COMMON="-O2"
cmake_build() { # source dir, build dir, extra cmake arguments...
  local src="$1" bld="$2"
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -Wno-dev \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_RC_COMPILER="$host-windres" \
    -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$host" \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$CFLAGS_COMMON" -DCMAKE_CXX_FLAGS_RELEASE="$CFLAGS_COMMON" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$bld.log" 2>&1 ||
    { tail -40 "$bld.log" >&2; return 1; }
  cmake --build "$bld" -j "$jobs" >>"$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; return 1; }
  cmake --install "$bld" >>"$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; return 1; }
}

log "zlib ${VERSION[zlib]}"
# Debian's source drops the Windows makefiles; the library is its fifteen C
# files.
(
  cd "$work/src/zlib"
  zsrc=(adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr
    zutil)
  printf '%s\n' "${zsrc[@]}" | xargs -P "$jobs" -I{} "$cc" $CFLAGS_COMMON -D_LARGEFILE64_SOURCE=1 -c {}.c -o {}.o
  "$host-ar" rcs libz.a "${zsrc[@]/%/.o}"
) >"$work/zlib.log" 2>&1 || { tail -40 "$work/zlib.log" >&2; exit 1; }
cp "$work/src/zlib/zlib.h" "$work/src/zlib/zconf.h" "$prefix/include/"
cp "$work/src/zlib/libz.a" "$prefix/lib/"
zver="${VERSION[zlib]#*:}"
cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
Name: zlib
Description: zlib compression library
Version: ${zver%%.dfsg*}
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
EOF

log "nghttp2 ${VERSION[nghttp2]}"
# Its clock falls back to a helper that exists only without GetTickCount64;
# with both found (winpthread brings clock_gettime) the link fails, so the
# Windows clock is taken.
cmake_build "$work/src/nghttp2" "$work/b-nghttp2" -DHAVE_CLOCK_GETTIME=OFF -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON \
  -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DENABLE_APP=OFF -DENABLE_HPACK_TOOLS=OFF -DENABLE_EXAMPLES=OFF \
  -DENABLE_PYTHON_BINDINGS=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF

# curl: Schannel and the Windows certificate store, HTTP/2 and gzip; none of
# the optional libraries the program does not use.
log "curl ${VERSION[curl]}"
cmake_build "$work/src/curl" "$work/b-curl" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
  -DCURL_WINDOWS_SSPI=ON -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$prefix/include" \
  -DNGHTTP2_LIBRARY="$prefix/lib/libnghttp2.a" -DCMAKE_C_FLAGS="-DNGHTTP2_STATICLIB" \
  -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_RTMP=ON -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
  -DUSE_LIBRTMP=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DENABLE_UNICODE=OFF \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_STATICLIB=ON -DENABLE_MANUAL=OFF -DBUILD_LIBCURL_DOCS=OFF

log "re2 ${VERSION[re2]}"
# Debian's source leaves the Unicode tables out; they are generated from the
# machine's Unicode data (unicode-data), as Debian's own build does.
make -C "$work/src/re2" REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc \
  >"$work/re2-tables.log" 2>&1 || { tail -40 "$work/re2-tables.log" >&2; exit 1; }
cmake_build "$work/src/re2" "$work/b-re2" -DRE2_BUILD_TESTING=OFF
cat >"$prefix/lib/pkgconfig/re2.pc" <<EOF
prefix=$prefix
Name: re2
Description: RE2 is a fast, safe, thread-friendly regular expression engine.
Version: ${VERSION[re2]%%+*}
Libs: -L\${prefix}/lib -lre2
Cflags: -I\${prefix}/include
EOF

log "utf8proc ${VERSION[utf8proc]}"
cmake_build "$work/src/utf8proc" "$work/b-utf8proc" -DUTF8PROC_ENABLE_TESTING=OFF -DUTF8PROC_INSTALL=ON
rm -f "$prefix/lib/pkgconfig/libutf8proc.pc"
cat >"$prefix/lib/pkgconfig/libutf8proc.pc" <<EOF
prefix=$prefix
Name: libutf8proc
Description: UTF8 processing
Version: ${VERSION[utf8proc]%%-*}
Libs: -L\${prefix}/lib -lutf8proc
Cflags: -I\${prefix}/include -DUTF8PROC_STATIC
EOF

log "pugixml ${VERSION[pugixml]}"
cmake_build "$work/src/pugixml" "$work/b-pugixml" -DPUGIXML_BUILD_TESTS=OFF

log "googletest ${VERSION[googletest]}"
cmake_build "$work/src/googletest" "$work/b-googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# cpp-httplib, the tests' server: its single header, built by the tests
# themselves; Windows 10's socket API.
log "cpp-httplib ${VERSION[cpp-httplib]}"
cp "$work/src/cpp-httplib/httplib.h" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library
Version: ${VERSION[cpp-httplib]%%+*}
Libs: -lws2_32 -lcrypt32
Cflags: -I\${prefix}/include -D_WIN32_WINNT=0x0A00
EOF

for s in "${SOURCES[@]}"; do echo "$s ${VERSION[$s]}"; done >"$prefix/VERSIONS"
# The prefix's own path is written into the package files; they are rewritten
# to the final path before the rename.
grep -rlIF "$work/prefix" "$prefix/lib" "$prefix/bin" | while read -r f; do
  sed -i "s|$work/prefix|$final/prefix|g" "$f"
done
touch "$prefix/.complete"
rm -rf "$final"
mkdir -p "$final"
mv "$prefix" "$final/prefix"
log "installed in $final/prefix"
echo "$final/prefix"
