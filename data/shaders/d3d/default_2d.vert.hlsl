// The 2D batch: positions in virtual-screen pixels, mapped by the projection
// (16 root constants, column by column, which is HLSL's own matrix packing).

cbuffer Projection : register(b0) {
    float4x4 projection;
};

struct VertexIn {
    float2 position : POSITION;
    float2 tex_coord : TEXCOORD0;
    float4 colour : COLOR0;
};

struct VertexOut {
    float4 position : SV_Position;
    float2 tex_coord : TEXCOORD0;
    float4 colour : COLOR0;
};

VertexOut main(VertexIn input) {
    VertexOut output;
    output.tex_coord = input.tex_coord;
    output.colour = input.colour;
    output.position = mul(projection, float4(input.position, 0.0, 1.0));
    return output;
}
