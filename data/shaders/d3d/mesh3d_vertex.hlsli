// The part of the mesh vertex programs (mesh3d.vert.hlsl and
// mesh3d_instanced.vert.hlsl) that does not depend on instancing.
//
// The front end's matrices give clip depth from -w to w; Direct3D clips it
// from 0 to w, so the depth row becomes (z + w) / 2. The clip position goes
// to the pixel stage as it was, where the world position and the view ray
// are rebuilt with the camera basis of the lights block (which only the pixel
// stage sees).

#include "mesh3d_interface.hlsli"

float3 apply_normal_rows(float3 v) {
    return float3(dot(normal_rows[0].xyz, v), dot(normal_rows[1].xyz, v), dot(normal_rows[2].xyz, v));
}

float4 direct3d_depth(float4 clip) {
    return float4(clip.xy, (clip.z + clip.w) * 0.5, clip.w);
}

// The stage's output for the clip position `clip`; `normal` and `tangent`
// are still to go through the normal rows.
MeshVaryings mesh_varyings(float4 clip, float3 normal, float4 tangent, float4 colour, float2 uv) {
    MeshVaryings output;
    output.position = direct3d_depth(clip);
    output.clip = clip;
    output.normal = apply_normal_rows(normal);
    output.tangent = float4(apply_normal_rows(tangent.xyz), tangent.w);
    output.colour = colour;
    output.uv = uv;
    return output;
}
