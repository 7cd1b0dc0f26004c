#!/usr/bin/env bash
# d3d12_windows_check.sh: compiles every source and header of the Direct3D 12
# back end proper (framework/backends/d3d12, not its platform folder) for
# Windows with mingw-w64 (-fsyntax-only), against MinGW's Windows headers and
# the DirectX-Headers, so that a Linux-only include or call fails here. The
# third-party headers the back end reads come from Debian's /usr/include, one
# library folder at a time, never the Linux system headers themselves; SDL's
# Debian build describes Linux, so its Windows configuration is given here.
# POSIX headers MinGW happens to ship are refused, as is what MSVC rejects:
# GCC's __attribute__ syntax and ssize_t.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
compiler=${OV_MINGW_CXX:-x86_64-w64-mingw32-g++}
if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "d3d12_windows_check: $compiler is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/libraries" "$work/posix_only" "$work/sdl_windows/SDL2"
for library in SDL2 glm imgui glslang spirv_cross directx dxguids; do
  ln -s "/usr/include/$library" "$work/libraries/$library"
done
for header in unistd.h dlfcn.h sys/mman.h sys/wait.h sys/socket.h poll.h; do
  mkdir -p "$(dirname "$work/posix_only/$header")"
  echo "#error \"<$header> is POSIX only; Windows has none\"" >"$work/posix_only/$header"
done
cat >"$work/sdl_windows/SDL2/_real_SDL_config.h" <<'CONFIG'
/* What SDL's headers need to know of an SDL built for Windows. */
#define HAVE_LIBC 1
#define HAVE_STDINT_H 1
#define HAVE_STDDEF_H 1
#define HAVE_STDARG_H 1
#define HAVE_STDIO_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_WCHAR_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_LIMITS_H 1
#define HAVE_MATH_H 1
#define HAVE_FLOAT_H 1
#define HAVE_CTYPE_H 1
#define SDL_VIDEO_DRIVER_WINDOWS 1
CONFIG

flags=(-std=c++20 -fsyntax-only -DOV_D3D12_GUI=1 -I"$here/framework" -I"$work/posix_only"
       -idirafter "$work/sdl_windows" -idirafter "$work/libraries" -idirafter /usr/include/SDL2
       -idirafter /usr/include/imgui -idirafter /usr/include/imgui/backends)
cd "$here"
# One compile per file, four at a time; a file's errors go to its own log.
check_one() {
  local file=$1 language=c++
  [[ $file == *.h ]] && language=c++-header
  "$compiler" "${flags[@]}" -x "$language" "$file" 2>"$work/$(basename "$file").log" || echo "$file"
}
export -f check_one
export compiler work
failures=$(printf '%s\n' framework/backends/d3d12/*.cpp framework/backends/d3d12/*.h |
           FLAGS="${flags[*]}" xargs -P 4 -I{} bash -c 'flags=($FLAGS); check_one "$1"' _ {})
failed=0
for file in $failures; do
  echo "d3d12_windows_check: $file does not compile for Windows:" >&2
  head -n 20 "$work/$(basename "$file").log" >&2
  failed=1
done
if grep -nE '__attribute__|\bssize_t\b' framework/backends/d3d12/*.cpp framework/backends/d3d12/*.h >"$work/msvc"; then
  echo "d3d12_windows_check: MSVC rejects GCC's __attribute__ and has no ssize_t:" >&2
  cat "$work/msvc" >&2
  failed=1
fi
exit $failed
