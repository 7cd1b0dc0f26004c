// What the mesh programs (mesh3d.vert.hlsl, mesh3d_instanced.vert.hlsl and
// mesh3d.frag.hlsl) share: the draw's root constants and what the vertex
// stage hands the pixel stage.

cbuffer DrawConstants : register(b0) {
    float4x4 mvp;          // root constants 0-15, column by column
    float4 normal_rows[3]; // 16-27: w the material colour
    float4 light;          // 28-31: towards the light, ambient
    float4 light_colour;   // 32-35: w alpha cutoff
    float4 fog_colour;     // 36-39
    float4 fog_beta;       // 40-43: extinction per channel
    float4 fog_view;       // 44-47: aspect * tan, tan, 1 / width, 1 / height
};

struct MeshVaryings {
    float4 position : SV_Position;
    float4 clip : TEXCOORD0;    // clip position with the front end's depth range
    float3 normal : TEXCOORD1;  // world normal
    float4 tangent : TEXCOORD2; // world tangent, handedness in w
    float4 colour : COLOR0;
    float2 uv : TEXCOORD3;
};
