// The body of the sky programs, included after their declaration of uSky
// (see sky.frag for what it holds) and, in the GLSL ones (glsl/sky.frag,
// vulkan/vulkan_sky.frag), of vNdc and oColour. d3d/sky.frag.hlsl reads it
// too, through d3d/glsl_dialect.hlsli: it is written in what both dialects
// share.

const float PI = 3.14159265;
const float MIE_EXTINCTION = 1.11;
const int VIEW_SAMPLES = 16;
const int DEPTH_SAMPLES = 6;
const int CLOUD_LAYERS = 4;
const int CLOUD_OCTAVES = 5;
const float GROUND_BRIGHTNESS = 0.12;
const float HORIZON_FADE = 0.08;      // clouds fade out this close to the horizon (sine of elevation)
const float SUN_EDGE = 0.00002;       // softening of the disc edge, in cosine

vec3 sky_right() { return uSky[0].xyz; }
vec3 sun_dir() { return uSky[3].xyz; }
vec3 world_up() { return uSky[4].xyz; }
float planet_radius() { return uSky[8].z; }
float atmosphere_radius() { return uSky[8].z + uSky[8].w; }

// Distances along the ray to the sphere of radius rho around the planet's
// centre; false when the ray misses it.
bool ray_sphere(vec3 origin, vec3 dir, float rho, out float near_t, out float far_t) {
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

bool planet_blocks(vec3 origin, vec3 dir) {
    float near_t;
    float far_t;
    return ray_sphere(origin, dir, planet_radius(), near_t, far_t) && far_t > 0.0 && near_t > 0.0;
}

// Rayleigh and Mie optical depths along a segment.
vec2 optical_depth(vec3 origin, vec3 dir, float len) {
    vec2 depth = vec2(0.0, 0.0);
    float step_len = len / float(DEPTH_SAMPLES);
    for (int i = 0; i < DEPTH_SAMPLES; ++i) {
        float h = max(length(origin + dir * ((float(i) + 0.5) * step_len)) - planet_radius(), 0.0);
        depth += vec2(exp(-h / uSky[7].w), exp(-h / uSky[8].y)) * step_len;
    }
    return depth;
}

vec3 extinction(vec2 depth) {
    return exp(-(uSky[7].xyz * depth.x + MIE_EXTINCTION * uSky[8].x * depth.y));
}

// Sunlight reaching `place`: 0 in the planet's shadow, 1 above the atmosphere.
vec3 sunlight_at(vec3 place) {
    if (planet_blocks(place, sun_dir())) return vec3(0.0, 0.0, 0.0);
    float near_t;
    float far_t;
    if (!ray_sphere(place, sun_dir(), atmosphere_radius(), near_t, far_t)) return vec3(1.0, 1.0, 1.0);
    return extinction(optical_depth(place, sun_dir(), far_t));
}

vec3 physical_sky(vec3 v) {
    vec3 p = (planet_radius() + uSky[4].w) * world_up();
    float t0;
    float t1;
    if (!ray_sphere(p, v, atmosphere_radius(), t0, t1)) return vec3(0.0, 0.0, 0.0);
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
    if (t1 - t0 <= 0.0) return vec3(0.0, 0.0, 0.0);

    float step_len = (t1 - t0) / float(VIEW_SAMPLES);
    vec2 view_depth = vec2(0.0, 0.0);
    vec3 sum_r = vec3(0.0, 0.0, 0.0);
    vec3 sum_m = vec3(0.0, 0.0, 0.0);
    for (int i = 0; i < VIEW_SAMPLES; ++i) {
        vec3 q = p + v * (t0 + (float(i) + 0.5) * step_len);
        float h = max(length(q) - planet_radius(), 0.0);
        vec2 d = vec2(exp(-h / uSky[7].w), exp(-h / uSky[8].y)) * step_len;
        view_depth += d;
        float near_t;
        float far_t;
        if (!ray_sphere(q, sun_dir(), atmosphere_radius(), near_t, far_t) || planet_blocks(q, sun_dir())) continue;
        vec3 t = extinction(optical_depth(q, sun_dir(), far_t) + view_depth);
        sum_r += d.x * t;
        sum_m += d.y * t;
    }
    float mu = dot(v, sun_dir());
    float g = uSky[6].w;
    float phase_r = 3.0 / (16.0 * PI) * (1.0 + mu * mu);
    float phase_m = 3.0 / (8.0 * PI) * (1.0 - g * g) * (1.0 + mu * mu) /
                    ((2.0 + g * g) * pow(max(0.0001, 1.0 + g * g - 2.0 * g * mu), 1.5));
    vec3 light = uSky[3].w * (sum_r * uSky[7].xyz * phase_r + sum_m * uSky[8].x * phase_m);
    if (ground) {
        vec3 place = p + v * t1;
        vec3 n = normalize(place);
        float m = max(dot(n, sun_dir()), 0.0);
        light += uSky[10].xyz * m * sunlight_at(place + 2.0 * n) * extinction(view_depth) * uSky[3].w * GROUND_BRIGHTNESS;
    }
    return 1.0 - exp(-light);
}

vec3 simple_sky(vec3 v) {
    float e = dot(v, world_up());
    vec3 zenith = uSky[5].rgb;
    vec3 horizon = uSky[6].rgb;
    vec3 base;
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
    return base + glow * uSky[11].rgb;
}

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

float value_noise(vec2 p) {
    vec2 cell = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash(cell);
    float b = hash(cell + vec2(1.0, 0.0));
    float c = hash(cell + vec2(0.0, 1.0));
    float d = hash(cell + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float fbm(vec2 p, float detail) {
    float total = 0.0;
    float amplitude = 0.5;
    float norm = 0.0;
    for (int i = 0; i < CLOUD_OCTAVES; ++i) {
        float weight = i < 2 ? amplitude : amplitude * (1.0 + detail) * 0.5;
        total += value_noise(p) * weight;
        norm += weight;
        p = p * 2.03 + vec2(17.0, 31.0);
        amplitude *= 0.5;
    }
    return total / norm;
}

// Blends cloud layer k over `colour` where the view ray crosses it.
vec3 apply_cloud_layer(int k, vec3 v, vec3 colour) {
    vec4 a = uSky[12 + 4 * k];
    vec4 b = uSky[13 + 4 * k];
    vec4 c = uSky[14 + 4 * k];
    vec4 shape = uSky[15 + 4 * k];
    if (a.w < 0.5) return colour; // empty slot
    vec3 up = world_up();
    float height = a.x - uSky[4].w;
    float climb = dot(v, up);
    if (height * climb <= 0.0) return colour; // the ray never reaches the layer
    vec3 hit = v * (height / climb);

    vec3 axis1 = normalize(abs(up.z) < 0.999 ? cross(up, vec3(0.0, 0.0, 1.0)) : cross(up, vec3(1.0, 0.0, 0.0)));
    vec3 axis2 = cross(axis1, up);
    vec3 offset = uSky[9].xyz;
    vec2 p = vec2(dot(hit + offset, axis1), dot(hit + offset, axis2)) + b.yz;
    float cs = cos(c.w);
    float sn = sin(c.w);
    vec2 q = vec2(cs * p.x + sn * p.y, -sn * p.x + cs * p.y); // along and across the wind
    q.x /= max(shape.x, 0.001);
    q = q / a.w * max(shape.y, 0.001);

    float n = fbm(q, shape.z);
    if (c.z > 1.5) n = 1.0 - pow(1.0 - n, c.z); // billowy: rounder, fuller tops
    float cover = clamp(a.y + shape.w, 0.0, 1.0);
    float soft = max(b.x, 0.01) * 0.5;
    float amount = smoothstep(1.0 - cover - soft, 1.0 - cover + soft, n);
    float opacity = amount * (1.0 - exp(-c.x * b.w)) * clamp(a.z, 0.0, 1.0);
    float fade = smoothstep(0.0, HORIZON_FADE, abs(climb));
    vec3 lit = uSky[11].rgb * uSky[3].w * max(dot(sun_dir(), up), 0.0) + colour * c.y;
    return mix(colour, lit, opacity * fade);
}

// The sky's colour at `ndc`, the pixel's place in normalised device
// coordinates.
vec3 sky_colour(vec2 ndc) {
    vec3 v = normalize(uSky[2].xyz + ndc.x * uSky[0].w * sky_right() + ndc.y * uSky[1].w * uSky[1].xyz);
    vec3 colour = uSky[2].w > 0.5 ? physical_sky(v) : simple_sky(v);
    float cos_radius = uSky[5].w;
    if (cos_radius <= 1.0) {
        float disc = smoothstep(cos_radius - SUN_EDGE, cos_radius + SUN_EDGE, dot(v, sun_dir()));
        if (!planet_blocks((planet_radius() + max(uSky[4].w, 0.0)) * world_up(), v)) {
            colour += disc * uSky[11].rgb * uSky[3].w;
        }
    }
    for (int k = 0; k < CLOUD_LAYERS; ++k) colour = apply_cloud_layer(k, v, colour);
    return colour;
}

#ifndef OV_HLSL
void main() {
    oColour = vec4(sky_colour(vNdc), 1.0);
}
#endif
