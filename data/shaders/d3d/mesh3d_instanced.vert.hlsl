// Instanced mesh draws: as mesh3d.vert.hlsl, with each instance's model matrix
// (four columns) applied before the model-view-projection matrix and its
// colour multiplied into the vertex colour.

#include "mesh3d_vertex.hlsli"

struct VertexIn {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
    float4 tangent : TANGENT;
    float4 model0 : INSTANCE0; // model matrix columns
    float4 model1 : INSTANCE1;
    float4 model2 : INSTANCE2;
    float4 model3 : INSTANCE3;
    float4 instance_colour : INSTANCE4;
};

// The 3 x 3 matrix of columns a, b, c times v.
float3 columns_times(float3 a, float3 b, float3 c, float3 v) {
    return a * v.x + b * v.y + c * v.z;
}

MeshVaryings main(VertexIn input) {
    float3 m0 = input.model0.xyz;
    float3 m1 = input.model1.xyz;
    float3 m2 = input.model2.xyz;
    float4 placed = input.model0 * input.position.x + input.model1 * input.position.y +
                    input.model2 * input.position.z + input.model3;
    float4 clip = mul(mvp, placed);
    // The normal matrix transpose(inverse(model)) is the cofactor matrix over
    // the determinant; the pixel stage normalises, so the cofactors with the
    // determinant's sign (which keeps mirrored instances facing out) give the
    // same directions without the inverse.
    float3 c0 = cross(m1, m2);
    float3 c1 = cross(m2, m0);
    float3 c2 = cross(m0, m1);
    float handedness = dot(m0, c0) < 0.0 ? -1.0 : 1.0;
    float3 normal = columns_times(c0, c1, c2, input.normal * handedness);
    float4 tangent = float4(columns_times(m0, m1, m2, input.tangent.xyz), input.tangent.w);
    return mesh_varyings(clip, normal, tangent, input.colour * input.instance_colour, input.uv);
}
