// Mesh draws without instances. Positions and normals are in object space;
// the model-view-projection matrix carries them to clip space and the normal
// rows hold the rows of the normal matrix (their w: the material colour).

#include "mesh3d_vertex.hlsli"

struct VertexIn {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
    float4 tangent : TANGENT;
};

MeshVaryings main(VertexIn input) {
    float4 clip = mul(mvp, float4(input.position, 1.0));
    return mesh_varyings(clip, input.normal, input.tangent, input.colour, input.uv);
}
