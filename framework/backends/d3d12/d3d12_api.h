#pragma once
// The Direct3D 12, DXGI and Windows API the back end is written against: on
// Windows the SDK's own headers, elsewhere the platform layer's, which
// declares the same names (d3d12_platform.h).

#ifdef _WIN32
#include <windows.h>
#include <directx/d3d12.h>
#include <dxguids/dxguids.h>
#include <dxgi1_4.h>
#else
#include "d3d12_platform.h"
#endif
