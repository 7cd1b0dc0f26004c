#pragma once
// Our declaration of the HLSL compiler entry point the Direct3D 12 back end
// calls, with the flags it passes. ID3DBlob, ID3DInclude and D3D_SHADER_MACRO
// come from the DirectX headers' d3dcommon.h.

#include <directx/d3dcommon.h>

#define D3DCOMPILE_DEBUG (1u << 0)
#define D3DCOMPILE_SKIP_OPTIMIZATION (1u << 2)
#define D3DCOMPILE_ENABLE_STRICTNESS (1u << 11)
#define D3DCOMPILE_OPTIMIZATION_LEVEL0 (1u << 14)
#define D3DCOMPILE_OPTIMIZATION_LEVEL3 (1u << 15)

// The include handler that opens files beside the including one.
#define D3D_COMPILE_STANDARD_FILE_INCLUDE ((ID3DInclude*)(UINT_PTR)1)

extern "C" HRESULT WINAPI D3DCompile(LPCVOID source, SIZE_T source_size, LPCSTR source_name,
                                     const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                                     LPCSTR entry_point, LPCSTR target, UINT flags1, UINT flags2,
                                     ID3DBlob** code, ID3DBlob** error_messages);

// A blob of `size` zeroed bytes (the compiler library's helper).
extern "C" HRESULT WINAPI D3DCreateBlob(SIZE_T size, ID3DBlob** blob);
