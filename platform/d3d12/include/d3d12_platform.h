#pragma once
// The one header through which the Direct3D 12 back end reaches the API. The
// order matters: the Linux adapter first (Windows types, COM, __uuidof), then
// d3d12.h, then the interface ids, then our own declarations of what the
// DirectX headers leave out (DXGI 1.4, the HLSL compiler, the Windows calls).

#include <wsl/winadapter.h>
#include <directx/d3d12.h>
#include <dxguids/dxguids.h>

// dxguids.h lists no id for the blob interface; this is d3dcommon.h's own.
__CRT_UUID_DECL(ID3D10Blob, 0x8ba5fb08, 0x5195, 0x40e2, 0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02)

#include "d3dcompiler.h"
#include "dxgi1_4.h"
#include "windows_extras.h"
