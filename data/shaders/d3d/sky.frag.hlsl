// Sky colour for each view direction: the simple zenith-horizon gradient with
// a sun glow, or single Rayleigh and Mie scattering over a spherical planet;
// then the sun disc and up to four cloud layers, farthest first.
//
// sky (the 448-byte block, handed over unchanged): 0 (right, aspect * tan)
// 1 (up, tan) 2 (forward, physical) 3 (towards the sun, intensity) 4 (world
// up, viewer altitude) 5 (zenith colour, cosine of the sun's angular radius or
// 2 for no disc) 6 (horizon colour, Mie g) 7 (Rayleigh scattering, Rayleigh
// scale height) 8 (Mie scattering, Mie scale height, planet radius,
// atmosphere height) 9 (world offset) 10 (ground albedo) 11 (sun colour);
// 12 + 4k .. 15 + 4k cloud layer k:
//   (altitude, coverage, density, scale) (softness, wind offset x, wind
//   offset z, thickness) (extinction per thickness, ambient share, billowy
//   1 or 3, wind angle) (stretch along the wind, frequency, detail, coverage
//   bias). A layer of scale 0 is empty.

cbuffer Sky : register(b0) {
    float4 sky[28];
};

struct PixelIn {
    float4 position : SV_Position;
    float2 ndc : TEXCOORD0;
};

static const float PI = 3.14159265;
static const float MIE_EXTINCTION = 1.11;
static const int VIEW_SAMPLES = 16;
static const int DEPTH_SAMPLES = 6;
static const int CLOUD_LAYERS = 4;
static const int CLOUD_OCTAVES = 5;
static const float GROUND_BRIGHTNESS = 0.12;
static const float HORIZON_FADE = 0.08; // clouds fade out this close to the horizon (sine of elevation)
static const float SUN_EDGE = 0.00002;  // softening of the disc edge, in cosine

float3 sky_right() { return sky[0].xyz; }
float3 sun_dir() { return sky[3].xyz; }
float3 world_up() { return sky[4].xyz; }
float planet_radius() { return sky[8].z; }
float atmosphere_radius() { return sky[8].z + sky[8].w; }

// Distances along the ray to the sphere of radius rho around the planet's
// centre; false when the ray misses it.
bool ray_sphere(float3 origin, float3 dir, float rho, out float near_t, out float far_t) {
    float b = dot(dir, origin);
    float len = length(origin);
    float c = (len - rho) * (len + rho); // |o|^2 - rho^2 without cancellation
    float d = b * b - c;
    near_t = 0.0;
    far_t = 0.0;
    if (d < 0.0) return false;
    float root = sqrt(d);
    near_t = -b - root;
    far_t = root - b;
    return true;
}

bool planet_blocks(float3 origin, float3 dir) {
    float near_t;
    float far_t;
    return ray_sphere(origin, dir, planet_radius(), near_t, far_t) && far_t > 0.0 && near_t > 0.0;
}

// Rayleigh and Mie optical depths along a segment.
float2 optical_depth(float3 origin, float3 dir, float len) {
    float2 depth = float2(0.0, 0.0);
    float step_len = len / float(DEPTH_SAMPLES);
    for (int i = 0; i < DEPTH_SAMPLES; ++i) {
        float h = max(length(origin + dir * ((float(i) + 0.5) * step_len)) - planet_radius(), 0.0);
        depth += float2(exp(-h / sky[7].w), exp(-h / sky[8].y)) * step_len;
    }
    return depth;
}

float3 extinction(float2 depth) {
    return exp(-(sky[7].xyz * depth.x + MIE_EXTINCTION * sky[8].x * depth.y));
}

// Sunlight reaching `place`: 0 in the planet's shadow, 1 above the atmosphere.
// (HLSL reserves the word "point".)
float3 sunlight_at(float3 place) {
    if (planet_blocks(place, sun_dir())) return float3(0.0, 0.0, 0.0);
    float near_t;
    float far_t;
    if (!ray_sphere(place, sun_dir(), atmosphere_radius(), near_t, far_t)) return float3(1.0, 1.0, 1.0);
    return extinction(optical_depth(place, sun_dir(), far_t));
}

float3 physical_sky(float3 v) {
    float3 p = (planet_radius() + sky[4].w) * world_up();
    float t0;
    float t1;
    if (!ray_sphere(p, v, atmosphere_radius(), t0, t1)) return float3(0.0, 0.0, 0.0);
    t0 = max(t0, 0.0);
    bool ground = false;
    float g_near;
    float g_far;
    if (ray_sphere(p, v, planet_radius(), g_near, g_far) && g_far > 0.0) {
        float tg = g_near > 0.0 ? g_near : g_far;
        if (tg > t0) {
            t1 = min(t1, tg);
            ground = true;
        }
    }
    if (t1 - t0 <= 0.0) return float3(0.0, 0.0, 0.0);

    float step_len = (t1 - t0) / float(VIEW_SAMPLES);
    float2 view_depth = float2(0.0, 0.0);
    float3 sum_r = float3(0.0, 0.0, 0.0);
    float3 sum_m = float3(0.0, 0.0, 0.0);
    for (int i = 0; i < VIEW_SAMPLES; ++i) {
        float3 q = p + v * (t0 + (float(i) + 0.5) * step_len);
        float h = max(length(q) - planet_radius(), 0.0);
        float2 d = float2(exp(-h / sky[7].w), exp(-h / sky[8].y)) * step_len;
        view_depth += d;
        float near_t;
        float far_t;
        if (!ray_sphere(q, sun_dir(), atmosphere_radius(), near_t, far_t) || planet_blocks(q, sun_dir())) continue;
        float3 t = extinction(optical_depth(q, sun_dir(), far_t) + view_depth);
        sum_r += d.x * t;
        sum_m += d.y * t;
    }
    float mu = dot(v, sun_dir());
    float g = sky[6].w;
    float phase_r = 3.0 / (16.0 * PI) * (1.0 + mu * mu);
    float phase_m = 3.0 / (8.0 * PI) * (1.0 - g * g) * (1.0 + mu * mu) /
                    ((2.0 + g * g) * pow(max(0.0001, 1.0 + g * g - 2.0 * g * mu), 1.5));
    float3 light = sky[3].w * (sum_r * sky[7].xyz * phase_r + sum_m * sky[8].x * phase_m);
    if (ground) {
        float3 place = p + v * t1;
        float3 n = normalize(place);
        float m = max(dot(n, sun_dir()), 0.0);
        light += sky[10].xyz * m * sunlight_at(place + 2.0 * n) * extinction(view_depth) * sky[3].w * GROUND_BRIGHTNESS;
    }
    return 1.0 - exp(-light);
}

float3 simple_sky(float3 v) {
    float e = dot(v, world_up());
    float3 zenith = sky[5].rgb;
    float3 horizon = sky[6].rgb;
    float3 base;
    if (e >= 0.0) {
        float mixing = pow(min(e, 1.0), 0.45);
        base = zenith * mixing + horizon * (1.0 - mixing);
    } else {
        float f = -4.0 * e;
        float w = f > 1.0 ? 1.0 : f * f * (3.0 - 2.0 * f);
        base = horizon * (0.55 * w + (1.0 - w));
    }
    float m = max(dot(v, sun_dir()), 0.0);
    float glow = 0.18 * pow(m, 48.0) + 0.4 * pow(m, 600.0);
    return base + glow * sky[11].rgb;
}

float hash(float2 p) {
    return frac(sin(dot(p, float2(127.1, 311.7))) * 43758.5453);
}

float value_noise(float2 p) {
    float2 cell = floor(p);
    float2 f = frac(p);
    float2 u = f * f * (3.0 - 2.0 * f);
    float a = hash(cell);
    float b = hash(cell + float2(1.0, 0.0));
    float c = hash(cell + float2(0.0, 1.0));
    float d = hash(cell + float2(1.0, 1.0));
    return lerp(lerp(a, b, u.x), lerp(c, d, u.x), u.y);
}

float fbm(float2 p, float detail) {
    float total = 0.0;
    float amplitude = 0.5;
    float norm = 0.0;
    for (int i = 0; i < CLOUD_OCTAVES; ++i) {
        float weight = i < 2 ? amplitude : amplitude * (1.0 + detail) * 0.5;
        total += value_noise(p) * weight;
        norm += weight;
        p = p * 2.03 + float2(17.0, 31.0);
        amplitude *= 0.5;
    }
    return total / norm;
}

// Blends cloud layer k over `colour` where the view ray crosses it.
float3 apply_cloud_layer(int k, float3 v, float3 colour) {
    float4 a = sky[12 + 4 * k];
    float4 b = sky[13 + 4 * k];
    float4 c = sky[14 + 4 * k];
    float4 shape = sky[15 + 4 * k];
    if (a.w < 0.5) return colour; // empty slot
    float3 up = world_up();
    float height = a.x - sky[4].w;
    float climb = dot(v, up);
    if (height * climb <= 0.0) return colour; // the ray never reaches the layer
    float3 hit = v * (height / climb);

    float3 axis1 = normalize(abs(up.z) < 0.999 ? cross(up, float3(0.0, 0.0, 1.0)) : cross(up, float3(1.0, 0.0, 0.0)));
    float3 axis2 = cross(axis1, up);
    float3 offset = sky[9].xyz;
    float2 p = float2(dot(hit + offset, axis1), dot(hit + offset, axis2)) + b.yz;
    float cs = cos(c.w);
    float sn = sin(c.w);
    float2 q = float2(cs * p.x + sn * p.y, -sn * p.x + cs * p.y); // along and across the wind
    q.x /= max(shape.x, 0.001);
    q = q / a.w * max(shape.y, 0.001);

    float n = fbm(q, shape.z);
    if (c.z > 1.5) n = 1.0 - pow(1.0 - n, c.z); // billowy: rounder, fuller tops
    float cover = clamp(a.y + shape.w, 0.0, 1.0);
    float soft = max(b.x, 0.01) * 0.5;
    float amount = smoothstep(1.0 - cover - soft, 1.0 - cover + soft, n);
    float opacity = amount * (1.0 - exp(-c.x * b.w)) * clamp(a.z, 0.0, 1.0);
    float fade = smoothstep(0.0, HORIZON_FADE, abs(climb));
    float3 lit = sky[11].rgb * sky[3].w * max(dot(sun_dir(), up), 0.0) + colour * c.y;
    return lerp(colour, lit, opacity * fade);
}

float4 main(PixelIn input) : SV_Target {
    float3 v = normalize(sky[2].xyz + input.ndc.x * sky[0].w * sky_right() + input.ndc.y * sky[1].w * sky[1].xyz);
    float3 colour = sky[2].w > 0.5 ? physical_sky(v) : simple_sky(v);
    float cos_radius = sky[5].w;
    if (cos_radius <= 1.0) {
        float disc = smoothstep(cos_radius - SUN_EDGE, cos_radius + SUN_EDGE, dot(v, sun_dir()));
        if (!planet_blocks((planet_radius() + max(sky[4].w, 0.0)) * world_up(), v)) {
            colour += disc * sky[11].rgb * sky[3].w;
        }
    }
    for (int k = 0; k < CLOUD_LAYERS; ++k) colour = apply_cloud_layer(k, v, colour);
    return float4(colour, 1.0);
}
