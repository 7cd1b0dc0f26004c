#!/usr/bin/env bash
# Installs every Debian package the build, the game and the tests need.
# Packages already present are skipped, so a second run costs nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev libmodplug-dev
  libglew-dev libpng-dev zlib1g-dev nlohmann-json3-dev libpugixml-dev libglm-dev
  glslang-tools glslang-dev spirv-cross libspirv-cross-c-shared-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-tools
  libgl1-mesa-dri libegl-mesa0 mesa-utils
  xvfb xauth fonts-dejavu-core libgtest-dev libgmock-dev
  python3 zip
  vulkan-validationlayers directx-headers-dev libimgui-dev
  assimp-testmodels libassimp-dev clang libclang-rt-14-dev clang-format
  sound-icons sound-theme-freedesktop libnvtt-bin sox flac lame python3-pil
  g++-mingw-w64-x86-64-posix
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and there is no root access: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
