// D3D12Renderer: the copy of each presented picture that reads of the screen
// return. A flip-discard swap chain may drop a buffer's contents once it is
// presented, so the picture is copied into a read-back buffer on the main
// list just before the frame's Present.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "core/window_read_back.h"

namespace ov::detail {
namespace {

constexpr std::uint64_t rgba_bytes = 4;

} // namespace

// Records the copy only inside an open frame, and expects the back buffer in the render-target
// state. If a new read-back buffer cannot be created, the old one is already gone and no picture
// is kept.
void D3D12Renderer::keep_presented_frame() {
    if (!context.frame_open) return;
    ID3D12Resource* back_buffer = context.back_buffers[context.back_buffer_index];
    if (back_buffer == nullptr) return;
    const D3D12_RESOURCE_DESC desc = back_buffer->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT rows = 0;
    UINT64 row_bytes = 0;
    UINT64 total = 0;
    // The footprint gives the row pitch that a buffer copy needs, padded to D3D12's 256-byte row
    // alignment: a row of 100 four-byte pixels holds 400 bytes but takes 512.
    context.device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rows, &row_bytes, &total);
    if (!kept_frame.buffer || kept_frame.footprint.Footprint.Width != footprint.Footprint.Width ||
        kept_frame.footprint.Footprint.Height != footprint.Footprint.Height) {
        release_kept_frame();
        if (FAILED(create_buffer(context.device, D3D12_HEAP_TYPE_READBACK, total, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_COPY_DEST, kept_frame.buffer))) {
            return;
        }
        kept_frame.footprint = footprint;
        kept_frame.rows = rows;
        kept_frame.row_bytes = row_bytes;
    }
    // Queued drawing must reach the main list before the copy, or the kept picture would lack it.
    context.flush_pending();
    ID3D12GraphicsCommandList* list = context.command_list;
    record_transition(list, back_buffer, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
    const CD3DX12_TEXTURE_COPY_LOCATION destination(kept_frame.buffer.Get(), kept_frame.footprint);
    const CD3DX12_TEXTURE_COPY_LOCATION source(back_buffer, 0);
    list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    // Back to the state it came in, for whatever the main list records next.
    record_transition(list, back_buffer, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
    // Only recorded so far; the pixels arrive once the GPU has run the list, which is why
    // read_kept_frame waits first.
    kept_frame.valid = true;
}

// The size must equal the kept picture's exactly, as nothing is scaled or cropped. `out` receives
// tightly packed rows and must hold width * height * 4 bytes.
bool D3D12Renderer::read_kept_frame(std::int32_t width, std::int32_t height, std::uint8_t* out) {
    if (!kept_frame.valid || kept_frame.footprint.Footprint.Width != static_cast<UINT>(width) ||
        kept_frame.footprint.Footprint.Height != static_cast<UINT>(height) || !context.wait_idle()) {
        return false;
    }
    if (!read_footprint_rows(kept_frame.buffer.Get(), kept_frame.footprint, kept_frame.rows, kept_frame.row_bytes,
                             out, static_cast<std::uint64_t>(width) * rgba_bytes)) {
        return false;
    }
    make_opaque(out, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return true;
}

void D3D12Renderer::release_kept_frame() {
    kept_frame = KeptFrame{};
}

} // namespace ov::detail
