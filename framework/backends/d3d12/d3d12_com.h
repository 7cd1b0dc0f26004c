#pragma once
// The Direct3D 12 API as the renderer sees it, with the structure helpers of
// d3dx12.h, and the reference-counting pointer every renderer-owned COM
// object lives in.

#include "d3d12_platform.h"

#include <directx/d3dx12.h>
#include <wsl/wrladapter.h>

namespace ov::detail {

using Microsoft::WRL::ComPtr;

} // namespace ov::detail
