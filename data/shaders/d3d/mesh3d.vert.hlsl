// Mesh draws without instances. Positions and normals are in object space;
// the model-view-projection matrix carries them to clip space and the normal
// rows hold the rows of the normal matrix (their w: the material colour).
//
// The front end's matrices give clip depth from -w to w; Direct3D clips it
// from 0 to w, so the depth row becomes (z + w) / 2. The clip position goes
// to the pixel stage as it was, where the world position and the view ray
// are rebuilt with the camera basis of the lights block (which only the pixel
// stage sees).

cbuffer DrawConstants : register(b0) {
    float4x4 mvp;          // root constants 0-15, column by column
    float4 normal_rows[3]; // 16-27: w the material colour
    float4 light;          // 28-31: towards the light, ambient
    float4 light_colour;   // 32-35: w alpha cutoff
    float4 fog_colour;     // 36-39
    float4 fog_beta;       // 40-43: extinction per channel
    float4 fog_view;       // 44-47: aspect * tan, tan, 1 / width, 1 / height
};

struct VertexIn {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
    float4 tangent : TANGENT;
};

struct VertexOut {
    float4 position : SV_Position;
    float4 clip : TEXCOORD0;    // clip position with the front end's depth range
    float3 normal : TEXCOORD1;  // world normal
    float4 tangent : TEXCOORD2; // world tangent, handedness in w
    float4 colour : COLOR0;
    float2 uv : TEXCOORD3;
};

float3 apply_normal_rows(float3 v) {
    return float3(dot(normal_rows[0].xyz, v), dot(normal_rows[1].xyz, v), dot(normal_rows[2].xyz, v));
}

float4 direct3d_depth(float4 clip) {
    return float4(clip.xy, (clip.z + clip.w) * 0.5, clip.w);
}

VertexOut main(VertexIn input) {
    VertexOut output;
    float4 clip = mul(mvp, float4(input.position, 1.0));
    output.position = direct3d_depth(clip);
    output.clip = clip;
    output.normal = apply_normal_rows(input.normal);
    output.tangent = float4(apply_normal_rows(input.tangent.xyz), input.tangent.w);
    output.colour = input.colour;
    output.uv = input.uv;
    return output;
}
