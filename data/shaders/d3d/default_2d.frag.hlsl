// The 2D batch: texel times vertex colour. A negative vertex alpha marks the
// normal-map pass, whose colour carries the sprite's turn on screen
// (cos * 0.5 + 0.5, sin * 0.5 + 0.5, mirror flag, -1): the texel is then a
// normal (green pointing up) that is mirrored vertically when the flag is 0,
// turned by the sprite's angle (clockwise on screen) and written re-encoded
// with the texel's own alpha.

Texture2D batch_texture : register(t0);
SamplerState batch_sampler : register(s0);

struct PixelIn {
    float4 position : SV_Position;
    float2 tex_coord : TEXCOORD0;
    float4 colour : COLOR0;
};

float4 turned_normal(float4 texel, float4 colour) {
    float2 turn = colour.rg * 2.0 - 1.0;
    float3 normal = texel.rgb * 2.0 - 1.0;
    if (colour.b < 0.5) normal.y = -normal.y;
    float2 xy = float2(turn.x * normal.x + turn.y * normal.y,
                       -turn.y * normal.x + turn.x * normal.y);
    return float4(float3(xy, normal.z) * 0.5 + 0.5, texel.a);
}

float4 main(PixelIn input) : SV_Target {
    float4 texel = batch_texture.Sample(batch_sampler, input.tex_coord);
    if (input.colour.a < 0.0) {
        return turned_normal(texel, input.colour);
    }
    return texel * input.colour;
}
