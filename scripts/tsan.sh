#!/usr/bin/env bash
# tsan.sh [ctest options]: builds the threaded code's tests (the loading pool,
# the parallel recording pool and the Vulkan and Direct3D 12 mesh recording on
# it, the Direct3D 12 layer's queue thread, fences, swap chain and draws on the
# Vulkan device, the HLSL worker pool, the sound worker) with ThreadSanitizer
# into build/tsan and runs them under a private Xvfb (the back ends' tests open
# a window); any report fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/tsan"
targets=(async_load_test async_load_services_test async_exit_test core_parallel_record_test vulkan_mesh_test
  d3d12_mesh_drawing_test d3d12_layer_test d3d12_layer_pipeline_test d3d12_hlsl_worker_test audio_fx_test)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE=thread -DOV_WERROR=ON \
  -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

export SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR=$(mktemp -d)
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$here/tests/tsan.supp"
cd "$build"
"$here/scripts/with-display.sh" ctest --output-on-failure -j 3 \
  -R '^(Async|AsyncWorkers|AsyncTest|AsyncHandleTest|AsyncExit|AsyncLoadServices|ParallelRecord|VulkanMeshTest|D3D12ParallelMeshDrawing|D3D12Timeline|D3D12SynchronousQueue|D3D12SwapChain|D3D12LayerTest\.FenceWaits|D3D12LayerDrawingTest\.|HlslWorker\.|AudioTest\.)' "$@"
