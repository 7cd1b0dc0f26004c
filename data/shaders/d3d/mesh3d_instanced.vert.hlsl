// Instanced mesh draws: as mesh3d.vert.hlsl, with each instance's model matrix
// (four columns) applied before the model-view-projection matrix and its
// colour multiplied into the vertex colour.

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
    float4 model0 : INSTANCE0; // model matrix columns
    float4 model1 : INSTANCE1;
    float4 model2 : INSTANCE2;
    float4 model3 : INSTANCE3;
    float4 instance_colour : INSTANCE4;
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

// The 3 x 3 matrix of columns a, b, c times v.
float3 columns_times(float3 a, float3 b, float3 c, float3 v) {
    return a * v.x + b * v.y + c * v.z;
}

VertexOut main(VertexIn input) {
    VertexOut output;
    float3 m0 = input.model0.xyz;
    float3 m1 = input.model1.xyz;
    float3 m2 = input.model2.xyz;
    float4 placed = input.model0 * input.position.x + input.model1 * input.position.y +
                    input.model2 * input.position.z + input.model3;
    float4 clip = mul(mvp, placed);
    output.position = direct3d_depth(clip);
    output.clip = clip;
    // The normal matrix transpose(inverse(model)) is the cofactor matrix over
    // the determinant; the pixel stage normalises, so the cofactors with the
    // determinant's sign (which keeps mirrored instances facing out) give the
    // same directions without the inverse.
    float3 c0 = cross(m1, m2);
    float3 c1 = cross(m2, m0);
    float3 c2 = cross(m0, m1);
    float handedness = dot(m0, c0) < 0.0 ? -1.0 : 1.0;
    output.normal = apply_normal_rows(columns_times(c0, c1, c2, input.normal * handedness));
    output.tangent = float4(apply_normal_rows(columns_times(m0, m1, m2, input.tangent.xyz)), input.tangent.w);
    output.colour = input.colour * input.instance_colour;
    output.uv = input.uv;
    return output;
}
