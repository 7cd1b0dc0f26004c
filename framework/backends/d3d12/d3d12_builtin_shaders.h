#pragma once
// The Direct3D 12 back end's built-in HLSL files (under the shader root's
// "d3d" folder), their compilation with the strictness flag, and the creation
// of a version 1.0 root signature from its description. Shared by the 2D,
// mesh, sky and program pipelines. Main thread only.

#include "backends/d3d12/d3d12_com.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace ov::detail {

// The text of the built-in shader file `name` ("default_2d.vert.hlsl"),
// found through find_shader_root under "d3d", with its includes expanded as
// read_shader_source does (D3DCompile gets no include handler); empty when it
// or a file it includes cannot be read.
std::string load_shader(const char* name);

// Loads each (file name, text) pair of one pipeline's built-in files. On the
// first that cannot be read, `message` is `missing` followed by that file's
// path, so that a broken installation says which file it lacks, and the
// result is false.
bool load_shaders(std::initializer_list<std::pair<const char*, std::string*>> files, const char* missing,
                  std::string& message);

// D3DCompile of `source` at `target` ("vs_5_0") from "main", with `flags`
// plus D3DCOMPILE_ENABLE_STRICTNESS and the macros `defines` (null, or ending
// in an entry whose name is null). On failure `error` is the compiler's
// text, or "Unable to compile the D3D12 built-in shader." without one.
bool compile_shader(const std::string& source, const char* target, ID3DBlob** code, std::string& error, unsigned flags,
                    const D3D_SHADER_MACRO* defines = nullptr);

// Serialises `desc` (version 1.0) and creates it on node 0. On failure
// `error` is the serialiser's text (else `serialize_failure`) or
// `create_failure`.
bool create_root_signature(ID3D12Device* device, const D3D12_ROOT_SIGNATURE_DESC& desc, const char* serialize_failure,
                           const char* create_failure, ComPtr<ID3D12RootSignature>& signature, std::string& error);

// The bytecode a pipeline description takes from a compiled blob.
D3D12_SHADER_BYTECODE shader_bytecode(ID3DBlob* code);

} // namespace ov::detail
