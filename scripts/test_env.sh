# Sourced by the scripts that run CTest: the environment every test runs in.
# Sound goes to SDL's dummy driver, Vulkan to lavapipe; leak checking is on,
# with third-party leaks suppressed by library name. Expects $here.
export SDL_AUDIODRIVER=dummy
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$here/tests/support/lsan.supp:print_suppressions=0"
