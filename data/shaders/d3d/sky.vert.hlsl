// The sky: one triangle that covers the target, on the far plane, made from
// the vertex index alone (no vertex input).

struct VertexOut {
    float4 position : SV_Position;
    float2 ndc : TEXCOORD0;
};

VertexOut main(uint vertex_index : SV_VertexID) {
    float2 corner = float2(vertex_index == 1 ? 3.0 : -1.0, vertex_index == 2 ? 3.0 : -1.0);
    VertexOut output;
    output.ndc = corner;
    output.position = float4(corner, 1.0, 1.0);
    return output;
}
