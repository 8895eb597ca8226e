#!/bin/sh
# Installs the build into a temporary prefix and uses it as a host program's developer would:
# checks the installed layout (SONAMEs, headers, pkg-config and CMake package files, templates,
# manual pages, the collation module found by name), builds the C example with pkg-config and with
# find_package, runs it and the Python example against the installed libraries only, and runs the
# installed command lines away from the source tree.
#   run.sh SOURCE_DIR BUILD_DIR CMAKE CC PYTHON3 plain|sanitize
set -eu
src=$1 build=$2 cmake=$3 cc=$4 python=$5 mode=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "cmake --install into $prefix"
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }

step "layout"
lib=$(dirname "$(find "$prefix" -name libtapevault.so.1 | head -n 1)")
[ -d "$lib" ] || fail "no libtapevault.so.1 under $prefix"
for f in "$lib/libtapevault.so.1" "$lib/libtapevault.so" "$lib/libinvoprint.so.1" \
         "$lib/libinvoprint.so" "$lib/tapevault_collation.so" \
         "$lib/pkgconfig/tapevault.pc" "$lib/pkgconfig/invoprint.pc" \
         "$lib/cmake/Tapevault/TapevaultConfig.cmake" "$lib/cmake/Invoprint/InvoprintConfig.cmake" \
         "$prefix/include/tapevault/tapevault.h" "$prefix/include/invoprint/invoprint.h" \
         "$prefix/bin/tapevault" "$prefix/bin/invoprint" \
         "$prefix/share/invoprint/report/danfe.xml" "$prefix/share/invoprint/report/danfe-nacional.xml" \
         "$prefix/share/man/man1/tapevault.1.gz" "$prefix/share/man/man1/invoprint.1.gz" \
         "$prefix/share/doc/tapevault/README.md"; do
  [ -e "$f" ] || fail "missing $f"
done
for l in tapevault invoprint; do
  readelf -d "$lib/lib$l.so.1" | grep -q "SONAME.*\[lib$l\.so\.1\]" || fail "lib$l.so.1 has no SONAME lib$l.so.1"
done
gzip -t "$prefix/share/man/man1/tapevault.1.gz" "$prefix/share/man/man1/invoprint.1.gz"

step "versions"
export PKG_CONFIG_PATH="$lib/pkgconfig"
"$prefix/bin/tapevault" --version > "$work/tv-version"
"$prefix/bin/invoprint" --version > "$work/inv-version"
version=$(sed -n 's/^tapevault //p' "$work/tv-version")
grep -q "^SQLite   3\." "$work/tv-version" || fail "tapevault --version: $(cat "$work/tv-version")"
grep -q "^cairo    1\." "$work/inv-version" || fail "invoprint --version: $(cat "$work/inv-version")"
grep -q "^pango    1\." "$work/inv-version" || fail "invoprint --version: $(cat "$work/inv-version")"
for p in tapevault invoprint; do
  [ "$(pkg-config --modversion $p)" = "$version" ] || fail "$p.pc version is not $version"
  [ "$(pkg-config --variable=prefix $p)" = "$prefix" ] || fail "$p.pc prefix is not $prefix"
done
[ "$(pkg-config --variable=reportdir invoprint)" = "$prefix/share/invoprint/report" ] ||
  fail "invoprint.pc reportdir: $(pkg-config --variable=reportdir invoprint)"

step "the collation module, loaded by name"
answer=$(LD_LIBRARY_PATH=$lib sqlite3 :memory: ".load tapevault_collation" \
  "SELECT 'AÇÚCAR' = 'açúcar' COLLATE GENERAL, 'a' < 'á' COLLATE GENERAL")
[ "$answer" = "1|1" ] || fail "collation: $answer"

step "the installed command lines, away from the source tree"
mkdir "$work/cli"
cp "$src/examples/NFe.xml" "$prefix/share/doc/tapevault/examples/shop-day.txt" "$work/cli/"
(cd "$work/cli" &&
  "$prefix/bin/tapevault" simulate shop-day.txt shop-day.mfd > /dev/null &&
  "$prefix/bin/invoprint" danfe NFe.xml -o danfe.pdf > /dev/null &&
  "$prefix/bin/invoprint" danfe NFe.xml -o nacional.pdf --layout nacional > /dev/null) ||
  fail "installed command lines"
# The installed templates are the ones read: a spoiled one is noticed.
cp "$prefix/share/invoprint/report/danfe.xml" "$work/danfe.xml.saved"
echo "not a template" > "$prefix/share/invoprint/report/danfe.xml"
if (cd "$work/cli" && "$prefix/bin/invoprint" danfe NFe.xml -o spoiled.pdf > /dev/null 2>&1); then
  fail "invoprint read a template other than the installed one"
fi
cp "$work/danfe.xml.saved" "$prefix/share/invoprint/report/danfe.xml"

# A sanitizer build's libraries need their runtime in the host program too.
cflags="-O1 -g"
preload=""
if [ "$mode" = sanitize ]; then
  cflags="$cflags -fsanitize=address,undefined"
  preload="$("$cc" -print-file-name=libasan.so) $("$cc" -print-file-name=libubsan.so)"
  # Fontconfig's pattern cache lives as long as the host process, by design (as in the tests).
  printf 'leak:libfontconfig.so\n' > "$work/lsan.supp"
  export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

# The examples run against the installed libraries only; their previews go to a viewer that does
# nothing, their PDFs into a cache folder of the test's own.
export XDG_CACHE_HOME="$work/cache" INVOPRINT_VIEWER=true
run_host() { # OUTDIR COMMAND...
  out=$1; shift
  mkdir -p "$out"
  rm -f "$XDG_CACHE_HOME/invoprint/danfe-preview.pdf"
  LD_LIBRARY_PATH=$lib "$@" "$work/cli/NFe.xml" "$work/cli/shop-day.mfd" "$out" 12/2003 \
    > "$out/stdout" 2> "$out/stderr" || { cat "$out/stdout" "$out/stderr"; fail "$*"; }
  head -c 5 "$XDG_CACHE_HOME/invoprint/danfe-preview.pdf" | grep -q '%PDF-' || fail "$*: no DANFE preview"
  mv "$XDG_CACHE_HOME/invoprint/danfe-preview.pdf" "$out/danfe.pdf"
  [ "$(sqlite3 "$out/fiscal.mdb" 'PRAGMA integrity_check')" = ok ] || fail "$*: fiscal database"
  [ "$(sqlite3 "$out/fiscal.mdb" 'SELECT count(*) > 0 FROM CuponsFiscais')" = 1 ] || fail "$*: no coupons"
  grep -q '^NF-e 12345' "$out/stdout" || fail "$*: tables: $(cat "$out/stdout")"
}

# A file that is no NF-e and a .mfd that does not exist: the library's message reaches the host's
# handler, and the host fails.
printf '<x/>\n' > "$work/bad.xml"
bad_run() { # COMMAND...
  if LD_LIBRARY_PATH=$lib "$@" "$work/bad.xml" "$work/none.mfd" "$work" 12/2003 \
       > "$work/bad.out" 2> "$work/bad.err"; then
    fail "$*: succeeded on bad input"
  fi
  grep -q '^\[invoprint: Erro\] Erro ao carregar dados do Cabeçalho!' "$work/bad.err" ||
    fail "$*: no message through the handler: $(cat "$work/bad.err")"
  grep -q '^GeraMdbTotal(.*none.mfd, .*) = 1$' "$work/bad.out" || fail "$*: $(cat "$work/bad.out")"
}

step "the C example, built with pkg-config"
cp -r "$src/examples/host-c" "$work/host-c"
rm -f "$work/host-c/host-c"
make -s -C "$work/host-c" CC="$cc" CFLAGS="$cflags" LDFLAGS="$cflags" > "$work/make.log" 2>&1 ||
  { cat "$work/make.log"; fail "make host-c"; }
run_host "$work/out-c" "$work/host-c/host-c"
bad_run "$work/host-c/host-c"
head -c 2 "$work/out-c/sintegra.txt" | grep -q '^10' || fail "C: Sintegra file"
# The same report through the installed command line: the same bytes.
printf 'company=MERCADO EXEMPLO LTDA\nstreet=RUA DAS FLORES\nnumber=100\ndistrict=CENTRO\ncep=01001000\ncity=SAO PAULO\nphone=1133334444\ncontact=MARIA\n' \
  > "$work/empresa.txt"
"$prefix/bin/tapevault" sintegra "$work/out-c/fiscal.mdb" "$work/cli-sintegra.txt" --month 12/2003 \
  --company-file "$work/empresa.txt" --quiet > /dev/null
cmp "$work/out-c/sintegra.txt" "$work/cli-sintegra.txt" || fail "C and the command line differ"

step "the C example, built with find_package"
"$cmake" -S "$src/examples/host-c" -B "$work/host-c-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" > "$work/cmake.log" 2>&1 &&
  "$cmake" --build "$work/host-c-cmake" >> "$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "CMake build of host-c"; }
run_host "$work/out-cmake" "$work/host-c-cmake/host-c"
cmp "$work/out-c/sintegra.txt" "$work/out-cmake/sintegra.txt" || fail "the two C builds differ"

if [ -n "$python" ]; then
  step "the Python example"
  # (the interpreter's own allocations are not the libraries' leaks)
  run_host "$work/out-python" env LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 \
    "$python" "$src/examples/host-python/host.py"
  bad_run env LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 "$python" "$src/examples/host-python/host.py"
  cmp "$work/out-c/sintegra.txt" "$work/out-python/sintegra.txt" || fail "C and Python differ"
  sed "s|$work/out-python|OUT|g" "$work/out-python/stdout" > "$work/python.txt"
  sed "s|$work/out-c|OUT|g" "$work/out-c/stdout" > "$work/c.txt"
  diff "$work/c.txt" "$work/python.txt" || fail "C and Python print different things"
else
  echo "python3 not found: the Python example is not run"
fi
echo "all checks passed"
