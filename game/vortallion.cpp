// vortallion: a 3D arcade shooter over a strip of ground 240 units long that
// wraps around. The ship shoots fighters and bombers, rescues the people the
// bombers carry off, and clears a sector when no enemy is left. Demo mode
// ("--autoplay") plays by itself; screenshot mode ("--shot" file, "--shot-at"
// seconds) saves the screen after that much game time and quits.
//
// Everything runs on the main thread. A test or benchmark may include this
// file with VORTALLION_NO_MAIN defined to drive the rules and the drawing
// without the process entry point.

#include <SDL.h>
#include <SDL_main.h>

#include "audio/audio_fx.h"
#include "audio/audio_synth.h"
#include "core/display.h"
#include "core/error.h"
#include "core/event.h"
#include "core/input.h"
#include "core/renderer.h"
#include "core/system.h"
#include "draw2d/bitmap.h"
#include "draw2d/colour_floats.h"
#include "draw2d/draw.h"
#include "draw2d/pixels.h"
#include "draw2d/text.h"
#include "scene3d/graphics_fx_bloom.h"
#include "scene3d/mesh.h"
#include "scene3d/mesh_draw.h"
#include "scene3d/physics3d.h"
#include "scene3d/surface3d.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// World, random numbers and shared records
// ---------------------------------------------------------------------------

constexpr float world_length = 240.0f; // the strip wraps around after this many units
constexpr float world_half = world_length / 2.0f;
constexpr float ground_y = 2.0f;
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// The shortest signed horizontal distance on the wrapped world, in [-120, 120).
// Every horizontal distance and every drawn x of the game goes through it.
float wrap_x(float d) {
    while (d < -world_half) {
        d += world_length;
    }
    while (d >= world_half) {
        d -= world_length;
    }
    return d;
}

// One random number in [0, 1]. The game's numbers are tuned for a 15-bit
// rand(); keeping only its low 15 bits gives the same values wherever
// RAND_MAX is 32767 and the same range on glibc, whose RAND_MAX is 2^31 - 1.
// Every draw of the game goes through here, in a fixed order, after one
// srand(random_seed).
constexpr unsigned random_seed = 19;
constexpr int random_span = 32768;
float random_unit() {
    return static_cast<float>(std::rand() % random_span) / static_cast<float>(random_span - 1);
}

// Indices into `colours`.
enum GameColour : std::int32_t {
    ship_colour = 0,    // the ship, its explosions and debris
    fighter_colour = 1, // fighters, their debris and every hostile shot
    bomber_colour = 2,
    people_colour = 3,
    ship_shot_colour = 4, // the ship's shots and the smart bomb
    grid_colour = 5,      // the ground grid
    game_colour_count = 6,
};

constexpr std::array<ov::Colour, game_colour_count> colours = {
    ov::Colour(0, 245, 255, 255),  ov::Colour(255, 20, 215, 255), ov::Colour(255, 130, 0, 255),
    ov::Colour(110, 255, 30, 255), ov::Colour(60, 230, 255, 255), ov::Colour(140, 60, 255, 255),
};
constexpr ov::Colour white(255, 255, 255, 255);
constexpr ov::Colour people_green(110, 255, 30, 255);

enum class Phase : std::int32_t {
    Title = 0,
    Playing = 1,
    Dying = 2,
    SectorCleared = 3,
    GameOver = 4,
};

struct Person {
    float x = 0.0f;
    float y = ground_y;
    bool alive = true;
    bool falling = false;
    bool carried = false;
    std::int32_t carrier = -1; // index of the enemy that carries it
};

struct Enemy {
    float x = 0.0f;
    float y = 0.0f;
    float phase = 0.0f; // seconds of bobbing
    bool active = false;
    bool bomber = false; // a fighter otherwise
};

struct Shot {
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float life = 0.0f; // seconds left
    bool hostile = false;
};

// A glow particle of an explosion or a rescue.
struct Glow {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float age = 0.0f;
    float life = 0.0f;
    float start_size = 0.0f;
    float end_size = 0.0f;
    float alpha = 0.0f;
    ov::Colour colour{};
};

constexpr int people_count = 12;
constexpr int enemy_count = 8;

// The whole game state.
struct Game {
    Phase phase = Phase::Title;
    std::int32_t score = 0;
    std::int32_t high_score = 0; // kept across games
    std::int32_t ships = 3;
    std::int32_t wave = 0; // reset_wave counts it up
    std::int32_t rescued = 0;
    std::int32_t smart_bombs = 2;
    float ship_x = 0.0f;
    float ship_y = 35.0f;
    float ship_vx = 0.0f;
    float ship_vy = 0.0f;
    float invulnerability = 0.0f; // seconds; the ship cannot be hit while > 0
    float phase_timer = 0.0f;     // seconds left of the dying and sector-cleared phases
    float fire_cooldown = 0.0f;
    float enemy_fire_timer = 0.0f;
    float bomb_flash = 0.0f; // also the smart bomb's cooldown
    float time = 0.0f;       // drives the bobbing and swaying
    bool facing_left = false;
    std::array<Person, people_count> people{};
    std::array<Enemy, enemy_count> enemies{};
    std::vector<Shot> shots;
    std::vector<Glow> glows;
    ov::RigidBoxWorld3D debris;
    ov::Sample* shot_sound = nullptr;
    ov::Sample* explosion_sound = nullptr;
    ov::Sample* pickup_sound = nullptr;
    ov::Sample* start_sound = nullptr;
    bool sound_on = false; // all four sounds exist
};

// The six inputs of one frame.
struct Controls {
    bool left = false;
    bool right = false;
    bool up = false;
    bool down = false;
    bool fire = false;
    bool bomb = false;
};

// ---------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------

// Ship.
constexpr float ship_start_y = 36.0f;   // a new game
constexpr float ship_respawn_y = 35.0f; // after losing a ship
constexpr float ship_acceleration = 200.0f;
constexpr float ship_drag = 4.0f; // per second
constexpr float ship_max_vx = 40.0f;
constexpr float ship_max_vy = 28.0f;
constexpr float ship_min_y = 4.4f;
constexpr float ship_max_y = 80.0f;
constexpr float new_game_invulnerability = 1.5f;
constexpr float respawn_invulnerability = 2.2f;
constexpr float dying_time = 1.8f;
constexpr float sector_cleared_time = 2.0f;

// The ship's fire and the smart bomb.
constexpr float ship_gun_offset = 4.77f;
constexpr float ship_shot_speed = 65.0f;
constexpr float ship_shot_life = 1.5f;
constexpr float fire_interval = 0.18f;
constexpr float bomb_flash_time = 0.8f;
constexpr float smart_bomb_size = 22.0f;

// Enemies.
constexpr float bomber_speed = 5.0f;
constexpr float fighter_speed = 2.8f;
constexpr float carrier_climb = 3.0f; // units per second while holding a person
constexpr float bomber_bob = 1.3f;
constexpr float fighter_bob = 2.0f;
constexpr float bob_height = 2.0f;
constexpr float enemy_min_y = 7.0f;
constexpr float enemy_max_y = 77.0f;
constexpr float contact_reach = 2.4f;
constexpr float grab_reach = 2.0f;
constexpr float grab_ceiling = 42.0f; // a bomber grabs only below this height
constexpr float carry_drop = 2.5f;    // a carried person hangs this far below its bomber
constexpr float first_enemy_fire_delay = 1.3f;
constexpr float hostile_shot_speed = 15.0f;
constexpr float hostile_shot_life = 4.0f;
constexpr float shot_hit_reach_x = 2.8f;
constexpr float shot_hit_reach_y = 2.4f;
constexpr float ship_hit_reach = 1.8f;
constexpr float shot_floor = 0.0f;
constexpr float shot_ceiling = 82.0f;

// People.
constexpr float rescue_reach_x = 2.2f;
constexpr float rescue_reach_y = 3.2f;
constexpr float fall_speed = 10.0f;

// Scores.
constexpr int fighter_score = 100;
constexpr int bomber_score = 150;
constexpr int rescue_score = 500;
constexpr int sector_score = 1000;
constexpr int survivor_score = 100; // per living person at a sector's end

// Effects.
constexpr int ship_debris_boxes = 28;
constexpr int enemy_debris_boxes = 18;
constexpr int sparks_per_explosion = 12;
constexpr float glow_drag = 1.5f; // per second

// Sounds: volumes and the pan of the start sound.
constexpr int shot_volume = 150;
constexpr int enemy_explosion_volume = 200;
constexpr int ship_explosion_volume = 255;
constexpr int pickup_volume = 210;
constexpr int start_volume = 180;
constexpr int centre_pan = 127;
constexpr int play_unused_argument = 1000;

// 0 at the left end of the world, 255 at the right.
int pan_for_x(float x) {
    const int pan = static_cast<int>((wrap_x(x) + world_half) / world_length * 255.0f);
    return std::clamp(pan, 0, 255);
}

void play(const Game& game, ov::Sample* sample, int volume, int pan) {
    if (game.sound_on && sample != nullptr) {
        ov::play_sample(sample, volume, pan, play_unused_argument, 0);
    }
}

void add_score(Game& game, int points) {
    game.score += points;
    game.high_score = std::max(game.high_score, game.score);
}

void reset_wave(Game& game) {
    ++game.wave;
    game.shots.clear();
    for (int i = 0; i < people_count; ++i) {
        Person& person = game.people[i];
        person = Person{};
        person.x = wrap_x(static_cast<float>(i) * 216.0f / 11.0f - 108.0f);
    }
    for (int i = 0; i < enemy_count; ++i) {
        Enemy& enemy = game.enemies[i];
        enemy.x = wrap_x(static_cast<float>(i * 29 - 105));
        enemy.y = random_unit() * 45.0f + 25.0f;
        enemy.phase = random_unit() * two_pi;
        enemy.active = true;
        enemy.bomber = i % 3 == 0;
    }
    game.enemy_fire_timer = first_enemy_fire_delay;
}

// How far (cx, cy) is from danger: at least 1 is safe.
float safety(const Game& game, float cx, float cy) {
    float result = 1e9f;
    for (const Enemy& enemy : game.enemies) {
        if (enemy.active) {
            result = std::min(result, std::hypot(wrap_x(enemy.x - cx), (enemy.y - cy) * 0.6f) / 32.0f);
        }
    }
    for (const Shot& shot : game.shots) {
        if (shot.hostile) {
            result = std::min(result, std::hypot(wrap_x(shot.x - cx), shot.y - cy) / 22.0f);
        }
    }
    return result;
}

// Moves the ship to the safest of up to 96 random spots when (x, y) is not
// safe, and stops it.
void place_player_safely(Game& game, float x, float y) {
    constexpr int max_candidates = 96;
    float best_x = x;
    float best_y = y;
    float best_safety = safety(game, x, y);
    for (int tried = 0; best_safety < 1.0f && tried < max_candidates; ++tried) {
        float cx = x;
        if (tried > 0) {
            cx = wrap_x(random_unit() * world_length - world_half);
        }
        const float cy = random_unit() * 64.0f + 10.0f;
        const float candidate = safety(game, cx, cy);
        if (candidate > best_safety) {
            best_x = cx;
            best_y = cy;
            best_safety = candidate;
        }
    }
    game.ship_x = best_x;
    game.ship_y = best_y;
    game.ship_vx = 0.0f;
    game.ship_vy = 0.0f;
}

void new_game(Game& game) {
    game.score = 0;
    game.facing_left = false;
    game.ship_x = 0.0f;
    game.ship_y = ship_start_y;
    game.ships = 3;
    game.wave = 0;
    game.rescued = 0;
    game.smart_bombs = 2;
    game.invulnerability = new_game_invulnerability;
    game.debris.boxes.clear();
    game.glows.clear();
    game.ship_vx = 0.0f;
    game.ship_vy = 0.0f;
    reset_wave(game);
    place_player_safely(game, game.ship_x, game.ship_y);
    game.phase = Phase::Playing;
    play(game, game.start_sound, start_volume, centre_pan);
}

Glow make_glow(float x, float y, float life, float size_from, float size_to, float alpha, ov::Colour colour) {
    Glow glow;
    glow.position = glm::vec3(x, y, 0.5f);
    glow.life = life;
    glow.start_size = size_from;
    glow.end_size = size_to;
    glow.alpha = alpha;
    glow.colour = colour;
    return glow;
}

void explosion(Game& game, float x, float y, int colour, float size) {
    game.glows.push_back(make_glow(x, y, 0.5f, 0.5f * size, 2.2f * size, 1.0f, white));
    game.glows.push_back(make_glow(x, y, 0.8f, 0.6f * size, 3.0f * size, 0.9f, colours[colour]));
    for (int i = 0; i < sparks_per_explosion; ++i) {
        const float angle = random_unit() * two_pi;
        const float speed = random_unit() * 13.0f + 5.0f;
        const float life = 0.35f + random_unit() * 0.45f;
        const float vz = random_unit() * 10.0f - 3.0f;
        Glow spark = make_glow(x, y, life, 0.8f, 0.12f, 1.0f, colours[colour]);
        spark.velocity = glm::vec3(speed * std::cos(angle), speed * std::sin(angle), vz);
        game.glows.push_back(spark);
    }
}

// `count` tumbling boxes blown out from (cx, cy), tagged with the game colour
// they are drawn in. They are exploded in a world of their own so that the
// blast reaches only them, then join the debris world past its box limit.
void add_debris(Game& game, int count, float cx, float cy, std::int32_t tag) {
    ov::RigidBoxWorld3D blast;
    for (int i = 0; i < count; ++i) {
        ov::RigidBox3D box;
        const float x = cx + random_unit() * 5.0f - 2.5f;
        const float y = cy + random_unit() * 3.6f - 1.8f;
        const float z = random_unit() * 0.6f - 0.3f;
        box.position = glm::vec3(x, y, z);
        box.half_extents = glm::vec3(0.2016f, 0.2016f, 0.672f);
        box.restitution = 0.45f;
        box.friction = 0.35f;
        box.lifetime = 1.0f + random_unit() * 1.1f;
        box.user_tag = tag;
        blast.add(box);
    }
    blast.explode(glm::vec3(cx, cy, -1.0f), 8.0f, 24.0f, 7.0f);
    game.debris.boxes.insert(game.debris.boxes.end(), blast.boxes.begin(), blast.boxes.end());
}

void kill_player(Game& game) {
    add_debris(game, ship_debris_boxes, game.ship_x, game.ship_y, ship_colour);
    explosion(game, game.ship_x, game.ship_y, ship_colour, 5.0f);
    play(game, game.explosion_sound, ship_explosion_volume, pan_for_x(game.ship_x));
    std::erase_if(game.shots, [](const Shot& shot) { return shot.hostile; });
    --game.ships;
    game.phase = Phase::Dying;
    game.invulnerability = respawn_invulnerability;
    game.phase_timer = dying_time;
}

void destroy_enemy(Game& game, int index) {
    Enemy& enemy = game.enemies[index];
    enemy.active = false;
    for (Person& person : game.people) {
        if (person.alive && person.carried && person.carrier == index) {
            person.falling = true;
            person.carried = false;
            person.carrier = -1;
            person.y = enemy.y - carry_drop;
        }
    }
    if (enemy.bomber) {
        add_debris(game, enemy_debris_boxes, enemy.x, enemy.y, bomber_colour);
        explosion(game, enemy.x, enemy.y, bomber_colour, 3.4f);
        add_score(game, bomber_score);
    } else {
        add_debris(game, enemy_debris_boxes, enemy.x, enemy.y, fighter_colour);
        explosion(game, enemy.x, enemy.y, fighter_colour, 2.4f);
        add_score(game, fighter_score);
    }
    play(game, game.explosion_sound, enemy_explosion_volume, pan_for_x(enemy.x));
}

bool carries_someone(const Game& game, int enemy_index) {
    return std::any_of(game.people.begin(), game.people.end(), [enemy_index](const Person& person) {
        return person.alive && person.carried && person.carrier == enemy_index;
    });
}

void move_ship(Game& game, float dt, const Controls& controls) {
    const float h = static_cast<float>(static_cast<int>(controls.right) - static_cast<int>(controls.left));
    const float v = static_cast<float>(static_cast<int>(controls.up) - static_cast<int>(controls.down));
    if (h != 0.0f) {
        game.facing_left = h < 0.0f;
    }
    game.ship_vx += h * ship_acceleration * dt;
    game.ship_vy += v * ship_acceleration * dt;
    const float drag = std::min(ship_drag * dt, 1.0f);
    game.ship_vx -= game.ship_vx * drag;
    game.ship_vy -= game.ship_vy * drag;
    game.ship_vx = std::clamp(game.ship_vx, -ship_max_vx, ship_max_vx);
    game.ship_vy = std::clamp(game.ship_vy, -ship_max_vy, ship_max_vy);
    game.ship_x = wrap_x(game.ship_x + game.ship_vx * dt);
    game.ship_y += game.ship_vy * dt;
    if (game.ship_y < ship_min_y) {
        game.ship_y = ship_min_y;
        game.ship_vy = 0.0f;
    } else if (game.ship_y > ship_max_y) {
        game.ship_y = ship_max_y;
        game.ship_vy = 0.0f;
    }
}

void fire_ship_gun(Game& game) {
    const float direction = game.facing_left ? -1.0f : 1.0f;
    Shot shot;
    shot.x = game.ship_x + ship_gun_offset * direction;
    shot.y = game.ship_y;
    shot.vx = ship_shot_speed * direction;
    shot.life = ship_shot_life;
    game.shots.push_back(shot);
    game.fire_cooldown = fire_interval;
    play(game, game.shot_sound, shot_volume, pan_for_x(game.ship_x));
}

void smart_bomb(Game& game) {
    game.bomb_flash = bomb_flash_time;
    --game.smart_bombs;
    for (int i = 0; i < enemy_count; ++i) {
        if (game.enemies[i].active) {
            destroy_enemy(game, i);
        }
    }
    explosion(game, game.ship_x, game.ship_y, ship_shot_colour, smart_bomb_size);
}

// Moves every active enemy and returns how many there were, or -1 when one
// rammed the ship (the frame's rules end there).
int move_enemies(Game& game, float dt) {
    int active = 0;
    for (int i = 0; i < enemy_count; ++i) {
        Enemy& enemy = game.enemies[i];
        if (!enemy.active) {
            continue;
        }
        ++active;
        enemy.phase += dt;
        const float speed = enemy.bomber ? bomber_speed : fighter_speed;
        enemy.x = wrap_x(enemy.x + std::clamp(wrap_x(game.ship_x - enemy.x), -1.0f, 1.0f) * speed * dt);
        if (carries_someone(game, i)) {
            enemy.y += carrier_climb * dt;
        } else {
            const float bob = enemy.bomber ? bomber_bob : fighter_bob;
            enemy.y += bob_height * std::sin(bob * enemy.phase) * dt;
        }
        enemy.y = std::clamp(enemy.y, enemy_min_y, enemy_max_y);
        if (std::fabs(wrap_x(enemy.x - game.ship_x)) < contact_reach &&
            std::fabs(enemy.y - game.ship_y) < contact_reach && game.invulnerability <= 0.0f) {
            destroy_enemy(game, i);
            kill_player(game);
            return -1;
        }
        if (enemy.bomber && enemy.y < grab_ceiling) {
            for (Person& person : game.people) {
                if (person.alive && !person.falling && !person.carried &&
                    std::fabs(wrap_x(person.x - enemy.x)) < grab_reach) {
                    person.carried = true;
                    person.carrier = i;
                }
            }
        }
    }
    return active;
}

void enemy_fire(Game& game) {
    for (const Enemy& enemy : game.enemies) {
        if (!enemy.active) {
            continue;
        }
        glm::vec2 d(wrap_x(game.ship_x - enemy.x), game.ship_y - enemy.y);
        const float length = glm::length(d);
        if (length > 1.0f) {
            d /= length;
        }
        Shot shot;
        shot.x = enemy.x;
        shot.y = enemy.y;
        shot.vx = d.x * hostile_shot_speed;
        shot.vy = d.y * hostile_shot_speed;
        shot.life = hostile_shot_life;
        shot.hostile = true;
        game.shots.push_back(shot);
        break;
    }
    game.enemy_fire_timer = (random_unit() * 1.5f + 1.0f) / (static_cast<float>(game.wave - 1) * 0.12f + 1.0f);
}

// Moves the shots and resolves their hits; false when one hit the ship (the
// frame's rules end there).
bool move_shots(Game& game, float dt) {
    // By index: kill_player removes hostile shots, after which nothing more runs.
    for (std::size_t s = 0; s < game.shots.size(); ++s) {
        Shot& shot = game.shots[s];
        shot.x = wrap_x(shot.x + shot.vx * dt);
        shot.y += shot.vy * dt;
        shot.life -= dt;
        if (!shot.hostile) {
            for (int i = 0; i < enemy_count; ++i) {
                const Enemy& enemy = game.enemies[i];
                if (enemy.active && std::fabs(wrap_x(shot.x - enemy.x)) < shot_hit_reach_x &&
                    std::fabs(shot.y - enemy.y) < shot_hit_reach_y) {
                    destroy_enemy(game, i);
                    shot.life = 0.0f;
                    break;
                }
            }
        } else if (game.invulnerability <= 0.0f && std::fabs(wrap_x(shot.x - game.ship_x)) < ship_hit_reach &&
                   std::fabs(shot.y - game.ship_y) < ship_hit_reach) {
            kill_player(game);
            return false;
        }
    }
    std::erase_if(game.shots,
                  [](const Shot& shot) { return shot.life <= 0.0f || shot.y < shot_floor || shot.y > shot_ceiling; });
    return true;
}

void start_falling(Person& person) {
    person.falling = true;
    person.carried = false;
    person.carrier = -1;
}

void move_people(Game& game, float dt) {
    for (Person& person : game.people) {
        if (!person.alive) {
            continue;
        }
        if (person.carried) {
            const Enemy& carrier = game.enemies[person.carrier];
            if (!carrier.active) {
                start_falling(person);
            } else {
                person.x = carrier.x;
                person.y = carrier.y - carry_drop;
            }
        }
        if (std::fabs(wrap_x(person.x - game.ship_x)) < rescue_reach_x &&
            std::fabs(game.ship_y - person.y) < rescue_reach_y) {
            person.alive = false;
            ++game.rescued;
            add_score(game, rescue_score);
            Glow glow = make_glow(person.x, person.y, 0.6f, 1.5f, 4.0f, 1.0f, people_green);
            glow.velocity = glm::vec3(0.0f, 18.0f, 0.0f);
            game.glows.push_back(glow);
            play(game, game.pickup_sound, pickup_volume, pan_for_x(person.x));
            continue;
        }
        if (person.falling) {
            person.y -= fall_speed * dt;
            if (person.y <= ground_y) {
                person.alive = false;
                person.y = ground_y;
                explosion(game, person.x, 3.0f, people_colour, 1.5f);
            }
        }
    }
}

void play_step(Game& game, float dt, const Controls& controls) {
    move_ship(game, dt, controls);
    if (controls.fire && game.fire_cooldown <= 0.0f) {
        fire_ship_gun(game);
    }
    if (controls.bomb && game.smart_bombs > 0 && game.bomb_flash <= 0.0f) {
        smart_bomb(game);
    }
    game.enemy_fire_timer -= dt;
    const int active_enemies = move_enemies(game, dt);
    if (active_enemies < 0) {
        return;
    }
    if (game.enemy_fire_timer <= 0.0f && active_enemies > 0) {
        enemy_fire(game);
    }
    if (!move_shots(game, dt)) {
        return;
    }
    move_people(game, dt);
    if (active_enemies == 0) {
        const auto living =
            std::count_if(game.people.begin(), game.people.end(), [](const Person& person) { return person.alive; });
        game.phase_timer = sector_cleared_time;
        add_score(game, sector_score + survivor_score * static_cast<int>(living));
        game.phase = Phase::SectorCleared;
    }
}

float count_down(float value, float dt) {
    value -= dt;
    return value <= 0.0f ? 0.0f : value;
}

void update_glows(Game& game, float dt) {
    const float keep = std::max(0.0f, 1.0f - glow_drag * dt);
    for (Glow& glow : game.glows) {
        glow.age += dt;
        glow.position += glow.velocity * dt;
        glow.velocity *= keep;
    }
    std::erase_if(game.glows, [](const Glow& glow) { return glow.age >= glow.life; });
}

// One step of the rules.
void update_game(Game& game, float dt, const Controls& controls) {
    constexpr int debris_substeps = 2;
    game.time += dt;
    game.invulnerability = count_down(game.invulnerability, dt);
    game.fire_cooldown = count_down(game.fire_cooldown, dt);
    game.bomb_flash = count_down(game.bomb_flash, dt);
    game.debris.step(dt, debris_substeps);
    update_glows(game, dt);
    switch (game.phase) {
    case Phase::Title:
    case Phase::GameOver:
        break;
    case Phase::Dying:
    case Phase::SectorCleared:
        game.phase_timer -= dt;
        if (game.phase_timer > 0.0f) {
            break;
        }
        if (game.phase == Phase::SectorCleared) {
            reset_wave(game);
            place_player_safely(game, game.ship_x, game.ship_y);
            game.invulnerability = std::max(new_game_invulnerability, game.invulnerability);
            game.phase = Phase::Playing;
        } else if (game.ships >= 1) {
            game.phase = Phase::Playing;
            place_player_safely(game, 0.0f, ship_respawn_y);
            game.facing_left = false;
        } else {
            game.phase = Phase::GameOver;
        }
        break;
    case Phase::Playing:
        play_step(game, dt, controls);
        break;
    }
}

// ---------------------------------------------------------------------------
// Demo player and keyboard
// ---------------------------------------------------------------------------

constexpr int demo_restart_frames = 120; // the demo restarts on the frame after this many on game over

// Steers at the nearest enemy and fires when it is close and level; restarts
// the game a little while after it is over.
Controls demo_controls(Game& game, int& game_over_frames) {
    if (game.phase == Phase::GameOver) {
        if (++game_over_frames > demo_restart_frames) {
            new_game(game);
        }
    } else {
        game_over_frames = 0;
    }
    float nearest = 1e9f; // nothing to fire at while no enemy is active
    float target_x = 0.0f;
    float target_y = game.ship_y;
    for (const Enemy& enemy : game.enemies) {
        if (!enemy.active) {
            continue;
        }
        const float distance = std::fabs(wrap_x(enemy.x - game.ship_x));
        if (distance < nearest) {
            nearest = distance;
            target_x = enemy.x;
            target_y = enemy.y;
        }
    }
    constexpr float steer_dead_zone = 2.0f;
    constexpr float fire_reach_x = 35.0f;
    constexpr float fire_reach_y = 8.0f;
    const float dx = wrap_x(target_x - game.ship_x);
    Controls controls;
    controls.left = dx < -steer_dead_zone;
    controls.right = dx > steer_dead_zone;
    controls.up = target_y > game.ship_y + steer_dead_zone;
    controls.down = target_y < game.ship_y - steer_dead_zone;
    controls.fire = nearest < fire_reach_x && std::fabs(target_y - game.ship_y) < fire_reach_y;
    return controls;
}

Controls keyboard_controls() {
    using Key = ov::Event::Key;
    Controls controls;
    controls.left = ov::key_down(Key::Left);
    controls.right = ov::key_down(Key::Right);
    controls.up = ov::key_down(Key::Up);
    controls.down = ov::key_down(Key::Down);
    controls.fire = ov::key_down(Key::Space);
    controls.bomb = ov::key_down(Key::Z);
    return controls;
}

// ---------------------------------------------------------------------------
// Sounds
// ---------------------------------------------------------------------------

constexpr std::int32_t synth_rate = 44100;
constexpr std::uint32_t synth_seed = 0x12345678;

ov::Sample* synth(float duration, const ov::Adsr& envelope, const std::vector<ov::SynthOscillator>& oscillators) {
    ov::SynthParams params;
    params.sample_rate = synth_rate;
    params.channels = 1;
    params.duration = duration;
    params.oscillators = oscillators;
    params.envelope = envelope;
    params.seed = synth_seed;
    return ov::generate_sample(params);
}

// Starts the sound worker and makes the four sounds; without a device the
// game stays silent.
void make_sounds(Game& game) {
    using Wave = ov::SynthWave;
    if (!ov::audio_fx_init()) {
        return;
    }
    game.shot_sound = synth(0.14f, {0.001f, 0.03f, 0.2f, 0.08f}, {{Wave::Square, 1250.0f, 0.45f, 1.0f, 0.15f}});
    game.explosion_sound = synth(0.8f, {0.002f, 0.3f, 0.3f, 0.3f},
                                 {{Wave::Noise, 1.0f, 0.65f, 1.0f, 1.0f}, {Wave::Saw, 95.0f, 0.4f, 1.0f, 0.15f}});
    game.pickup_sound = synth(0.35f, {0.005f, 0.1f, 0.6f, 0.2f},
                              {{Wave::Sine, 880.0f, 0.5f, 1.0f, 1.5f}, {Wave::Triangle, 1320.0f, 0.25f, 1.0f, 1.5f}});
    game.start_sound = synth(0.5f, {0.01f, 0.12f, 0.5f, 0.2f},
                             {{Wave::Square, 330.0f, 0.3f, 1.0f, 2.0f}, {Wave::Triangle, 660.0f, 0.3f, 1.0f, 2.0f}});
    game.sound_on = game.shot_sound != nullptr && game.explosion_sound != nullptr && game.pickup_sound != nullptr &&
                    game.start_sound != nullptr;
}

// The debris world and the title screen's wave, which the HUD shows as wave 1
// and the first new_game counts up to 1 again.
void prepare_rules(Game& game) {
    constexpr std::uint64_t max_debris_boxes = 3000;
    game.debris.gravity = glm::vec3(0.0f, -22.0f, 0.0f);
    game.debris.ground_enabled = true;
    game.debris.ground_height = ground_y;
    game.debris.max_boxes = max_debris_boxes;
    reset_wave(game);
    game.wave = 0;
}

// Sounds and rules; a demo starts playing at once.
void prepare_game(Game& game, bool demo) {
    make_sounds(game);
    prepare_rules(game);
    if (demo) {
        new_game(game);
    }
}

// ---------------------------------------------------------------------------
// Scene resources
// ---------------------------------------------------------------------------

constexpr int screen_w = 960;
constexpr int screen_h = 720;
constexpr int surface_samples = 4;
constexpr int glow_bitmap_size = 64;
constexpr int star_count = 240;

// The game's scene resources.
struct Renderer {
    ov::Surface3D* surface = nullptr;
    ov::Mesh* cube = nullptr;   // edge 1, white
    ov::Mesh* quad = nullptr;   // the 2 x 2 glow quad in the xy plane
    ov::Bitmap* glow = nullptr; // a soft white disc
    ov::Bloom bloom;
    std::vector<glm::vec3> stars; // relative to the ship's x
};

ov::Mesh* create_glow_quad() {
    const glm::vec3 corners[4] = {{-1.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}};
    const glm::vec2 uvs[4] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    std::vector<ov::Vertex3D> vertices(4);
    for (int i = 0; i < 4; ++i) {
        vertices[i].position = corners[i];
        vertices[i].uv = uvs[i];
        vertices[i].colour = glm::vec4(1.0f);
        vertices[i].normal = glm::vec3(0.0f, 1.0f, 1.0f); // the glow is unlit: never read
    }
    return ov::create_mesh(vertices, {0, 1, 2, 0, 2, 3});
}

// White with a smoothstep falloff of alpha from the centre to the rim.
ov::Bitmap* create_glow_bitmap() {
    ov::Bitmap* bitmap = ov::create_bitmap(glow_bitmap_size, glow_bitmap_size);
    if (bitmap == nullptr) {
        return nullptr;
    }
    const float size = static_cast<float>(glow_bitmap_size);
    for (int y = 0; y < glow_bitmap_size; ++y) {
        for (int x = 0; x < glow_bitmap_size; ++x) {
            const float u = ((static_cast<float>(x) + 0.5f) / size) * 2.0f - 1.0f;
            const float v = ((static_cast<float>(y) + 0.5f) / size) * 2.0f - 1.0f;
            const float f = 1.0f - std::sqrt(u * u + v * v);
            const int alpha = f < 0.0f ? 0 : static_cast<int>(f * 255.0f * f * (3.0f - 2.0f * f));
            ov::putpixel(bitmap, x, y, ov::Colour(255, 255, 255, static_cast<std::uint8_t>(alpha)));
        }
    }
    bitmap->filter = static_cast<std::uint8_t>(ov::detail::TextureFilter::Linear);
    return bitmap;
}

void destroy_scene(Renderer& renderer) {
    renderer.bloom.shutdown();
    ov::destroy_bitmap(renderer.glow);
    ov::destroy_mesh(renderer.quad);
    ov::destroy_mesh(renderer.cube);
    ov::destroy_surface_3d(renderer.surface);
    renderer.glow = nullptr;
    renderer.quad = nullptr;
    renderer.cube = nullptr;
    renderer.surface = nullptr;
}

// The surface, meshes, glow bitmap and bloom; false when the back end cannot
// give all of them.
bool create_scene(Renderer& renderer) {
    renderer.surface = ov::create_surface_3d(screen_w, screen_h, surface_samples);
    renderer.cube = ov::create_cube_mesh(1.0f, white);
    renderer.quad = create_glow_quad();
    renderer.glow = create_glow_bitmap();
    if (renderer.surface == nullptr || renderer.cube == nullptr || renderer.quad == nullptr ||
        renderer.glow == nullptr || !renderer.bloom.initialise()) {
        return false;
    }
    renderer.bloom.set_threshold(0.35f);
    renderer.bloom.set_intensity(1.9f);
    renderer.bloom.set_radius(4.0f);
    return true;
}

// Seeds the game's random numbers and scatters the background stars.
void place_stars(Renderer& renderer) {
    std::srand(random_seed);
    renderer.stars.clear();
    for (int i = 0; i < star_count; ++i) {
        const float x = random_unit() * 300.0f - 150.0f;
        const float y = random_unit() * 80.0f + 8.0f;
        const float z = random_unit() * 130.0f - 160.0f;
        renderer.stars.emplace_back(x, y, z);
    }
}

// ---------------------------------------------------------------------------
// Scene
// ---------------------------------------------------------------------------

// Voxel pictures, top row first; '.' is empty.
const std::vector<std::string> ship_shape = {
    "...GG..........", "..GGGG.........", "R.GGGGG........", "..MMGGGGBBO....", "R.MMMGGGGGGGGWN", "...MMGWNG......",
};
const std::vector<std::string> fighter_shape = {
    "....XX....", "..XXXXXX..", ".XXXXXXXX.", "XXXXXXXXXX", "XX.XXXX.XX", "...X..X...",
};
const std::vector<std::string> bomber_shape = {
    "...XXXX...", ".XXXXXXXX.", "XXXXXXXXXX", "XX.XXXX.XX", ".XX.XX.XX.", "...X..X...",
};
const std::vector<std::string> human_shape = {"..X..", ".XXX.", "..X..", ".X.X.", "X...X"};

// A ship cell's letter picks its colour; the other pictures have one colour.
constexpr const char* ship_palette = "GMBORWN";
constexpr const char* plain_palette = "X";
constexpr std::array<ov::Colour, 7> ship_colours = {
    ov::Colour(190, 200, 230, 255), ov::Colour(255, 20, 230, 255), ov::Colour(70, 50, 255, 255),
    ov::Colour(255, 150, 0, 255),   ov::Colour(255, 20, 50, 255),  ov::Colour(255, 255, 255, 255),
    ov::Colour(40, 255, 60, 255),
};

constexpr float figure_emission = 1.1f; // enemies and people glow a little brighter than their colour
constexpr float debris_emission = 1.5f;
constexpr std::size_t max_scene_lights = ov::max_local_lights_3d;

using InstanceList = std::vector<ov::InstanceData3D>;

glm::vec3 colour_vec(ov::Colour colour) {
    return glm::vec3(ov::detail::colour_floats(colour));
}

// The x at which something at world x is drawn: beside the ship, on the
// shorter way round the world.
float scene_x(const Game& game, float x) {
    return game.ship_x + wrap_x(x - game.ship_x);
}

void add_box(InstanceList& list, const glm::vec3& position, const glm::vec3& scale, const glm::mat4& base) {
    ov::InstanceData3D instance;
    instance.model = glm::translate(glm::mat4(1.0f), position) * base * glm::scale(glm::mat4(1.0f), scale);
    instance.colour = white;
    list.push_back(instance);
}

struct FigurePose {
    float cell = 1.0f;   // edge of one picture cell
    float mirror = 1.0f; // -1 reverses the columns
    glm::vec2 centre{0.0f};
    float yaw = 0.0f; // radians about +y
    glm::vec3 cube{1.0f};
};

// One cube per filled cell, into the list of its letter's place in `palette`.
void add_figure(const std::vector<std::string>& picture, const char* palette, const FigurePose& pose,
                std::vector<InstanceList>& lists) {
    const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), pose.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    const float rows = static_cast<float>(picture.size());
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const float columns = static_cast<float>(picture[i].size());
        for (std::size_t j = 0; j < picture[i].size(); ++j) {
            const char* letter = std::strchr(palette, picture[i][j]);
            if (picture[i][j] == '\0' || letter == nullptr) {
                continue;
            }
            const float lx = (static_cast<float>(j) - (columns - 1.0f) / 2.0f) * pose.cell * pose.mirror;
            const float ly = ((rows - 1.0f) / 2.0f - static_cast<float>(i)) * pose.cell;
            const glm::vec3 offset = glm::vec3(rotation * glm::vec4(lx, ly, 0.0f, 0.0f));
            add_box(lists[static_cast<std::size_t>(letter - palette)], glm::vec3(pose.centre, 0.0f) + offset, pose.cube,
                    rotation);
        }
    }
}

ov::Material voxel_material(ov::Colour colour, const glm::vec3& emissive) {
    ov::Material material;
    material.colour = colour;
    material.lit = true;
    material.cull = ov::detail::cull_back;
    material.fog = true;
    material.blend = ov::detail::blend_opaque;
    material.emissive = emissive;
    return material;
}

void draw_cubes(const Renderer& renderer, const InstanceList& cubes, const ov::Material& material) {
    if (!cubes.empty()) {
        ov::draw_mesh_instanced(renderer.cube, cubes, material);
    }
}

std::uint8_t glow_alpha(float alpha) {
    return alpha < 0.0f ? 0 : alpha > 1.0f ? 255 : static_cast<std::uint8_t>(alpha * 255.0f);
}

// One additive quad of the glow disc; alpha 0..1.
void draw_glow(const Renderer& renderer, const glm::vec3& position, const glm::vec2& size, ov::Colour colour,
               float alpha) {
    ov::Material material;
    material.colour = colour;
    material.colour.a = glow_alpha(alpha);
    material.lit = false;
    material.texture = renderer.glow;
    material.cull = ov::detail::cull_none;
    material.fog = false;
    material.blend = ov::detail::blend_additive;
    const glm::mat4 model =
        glm::translate(glm::mat4(1.0f), position) * glm::scale(glm::mat4(1.0f), glm::vec3(size.x, size.y, 1.0f));
    ov::draw_mesh(renderer.quad, model, material);
}

ov::LocalLight3D point_light(const glm::vec3& position, const glm::vec3& colour, float intensity, float range) {
    ov::LocalLight3D light;
    light.position = position;
    light.colour = colour;
    light.intensity = intensity;
    light.range = range;
    light.direction = glm::vec3(0.0f, -1.0f, 0.0f);
    light.inner_degrees = 0.0f;
    light.outer_degrees = 0.0f;
    light.casts_shadow = false;
    return light;
}

// The shots light the scene first, then the big young glows; 16 at most.
std::vector<ov::LocalLight3D> scene_lights(const Game& game) {
    std::vector<ov::LocalLight3D> lights;
    for (const Shot& shot : game.shots) {
        if (lights.size() < max_scene_lights) {
            const ov::Colour colour = colours[shot.hostile ? fighter_colour : ship_shot_colour];
            lights.push_back(point_light({scene_x(game, shot.x), shot.y, 6.0f}, colour_vec(colour), 2.2f, 18.0f));
        }
    }
    for (const Glow& glow : game.glows) {
        if (glow.life >= 0.5f && glow.end_size > 3.0f && lights.size() < max_scene_lights) {
            const glm::vec3 position(scene_x(game, glow.position.x), glow.position.y, glow.position.z + 5.0f);
            lights.push_back(
                point_light(position, colour_vec(glow.colour), 3.0f * (1.0f - glow.age / glow.life), 28.0f));
        }
    }
    return lights;
}

void draw_stars(const Renderer& renderer, const Game& game) {
    for (const glm::vec3& star : renderer.stars) {
        const bool pink = static_cast<int>(star.y * 7.0f + star.x) % 3 == 0;
        const ov::Colour colour = pink ? ov::Colour(255, 90, 240, 255) : ov::Colour(90, 240, 255, 255);
        draw_glow(renderer, {star.x + game.ship_x, star.y, star.z}, {0.4f, 0.4f}, colour, 0.8f);
    }
}

// The ground grid and horizon move with the ship.
void draw_ground(const Renderer& renderer, const Game& game) {
    constexpr int depth_lines = 31;
    constexpr int cross_lines = 11;
    constexpr float grid_y = 1.65f;
    const glm::mat4 identity(1.0f);
    InstanceList lines;
    for (int i = 0; i < depth_lines; ++i) {
        add_box(lines, {game.ship_x - 150.0f + 10.0f * static_cast<float>(i), grid_y, -45.0f}, {0.12f, 0.1f, 90.0f},
                identity);
    }
    for (int i = 0; i < cross_lines; ++i) {
        const float fi = static_cast<float>(i);
        add_box(lines, {game.ship_x, grid_y, -4.0f - 1.2f * fi * fi}, {300.0f, 0.1f, 0.12f}, identity);
    }
    ov::Material grid;
    grid.colour = colours[grid_colour];
    grid.lit = false;
    grid.cull = ov::detail::cull_back;
    grid.fog = true;
    grid.blend = ov::detail::blend_opaque;
    ov::draw_mesh_instanced(renderer.cube, lines, grid);
    draw_glow(renderer, {game.ship_x, ground_y, 0.0f}, {300.0f, 6.0f}, ov::Colour(70, 220, 255, 255), 0.4f);
    draw_glow(renderer, {game.ship_x, ground_y, -6.0f}, {320.0f, 18.0f}, ov::Colour(150, 60, 255, 255), 0.25f);
}

// Only while playing, and blinking six times a second while invulnerable.
void draw_ship(const Renderer& renderer, const Game& game) {
    const float t = game.time;
    const bool blink_off = game.invulnerability > 0.0f && static_cast<int>(12.0f * t) % 2 == 1;
    if (game.phase != Phase::Playing || blink_off) {
        return;
    }
    FigurePose pose;
    pose.mirror = game.facing_left ? -1.0f : 1.0f;
    pose.cell = 0.576f;
    pose.centre = {game.ship_x, game.ship_y};
    pose.yaw = 0.25f * std::sin(1.3f * t) + 0.35f * pose.mirror;
    pose.cube = {0.54144f, 0.54144f, 3.2f};
    std::vector<InstanceList> lists(ship_colours.size());
    add_figure(ship_shape, ship_palette, pose, lists);
    for (std::size_t k = 0; k < lists.size(); ++k) {
        draw_cubes(renderer, lists[k], voxel_material(ship_colours[k], colour_vec(ship_colours[k])));
    }
    const float nose = 4.32f * pose.mirror;
    draw_glow(renderer, {game.ship_x + nose, game.ship_y, 0.8f}, {1.2f, 1.2f}, ov::Colour(220, 250, 255, 255), 0.75f);
    draw_glow(renderer, {game.ship_x, game.ship_y, -1.0f}, {5.5f, 3.6f}, colours[ship_colour], 0.45f);
    draw_glow(renderer, {game.ship_x, game.ship_y, -1.5f}, {11.0f, 7.0f}, colours[ship_colour], 0.25f);
}

void draw_enemies(const Renderer& renderer, const Game& game) {
    for (const Enemy& enemy : game.enemies) {
        if (!enemy.active) {
            continue;
        }
        const float k = enemy.bomber ? 1.2f : 1.0f;
        const ov::Colour colour = colours[enemy.bomber ? bomber_colour : fighter_colour];
        FigurePose pose;
        pose.cell = 0.48f * k;
        pose.centre = {scene_x(game, enemy.x), enemy.y};
        pose.yaw = 0.6f * std::sin(1.7f * game.time + enemy.phase);
        pose.cube = enemy.bomber ? glm::vec3(0.54144f, 0.54144f, 3.6f) : glm::vec3(0.4512f, 0.4512f, 3.0f);
        std::vector<InstanceList> cubes(1);
        add_figure(enemy.bomber ? bomber_shape : fighter_shape, plain_palette, pose, cubes);
        draw_cubes(renderer, cubes[0], voxel_material(colour, colour_vec(colour) * figure_emission));
        draw_glow(renderer, {pose.centre, -1.0f}, {5.0f, 2.6f}, colour, 0.45f);
        draw_glow(renderer, {pose.centre, -1.5f}, {10.0f, 5.5f}, colour, 0.25f);
    }
}

void draw_people(const Renderer& renderer, const Game& game) {
    for (const Person& person : game.people) {
        if (!person.alive) {
            continue;
        }
        const float bounce = person.falling ? 0.15f * std::sin(16.0f * game.time) : 0.0f;
        FigurePose pose;
        pose.cell = 0.48f;
        pose.centre = {scene_x(game, person.x), person.y + bounce};
        pose.yaw = 0.5f * std::sin(2.0f * game.time + person.x);
        pose.cube = {0.4512f, 0.4512f, 3.0f};
        std::vector<InstanceList> cubes(1);
        add_figure(human_shape, plain_palette, pose, cubes);
        draw_cubes(renderer, cubes[0], voxel_material(people_green, colour_vec(people_green) * figure_emission));
        draw_glow(renderer, {pose.centre, -1.0f}, {3.0f, 3.4f}, people_green, 0.4f);
    }
}

void draw_shots(const Renderer& renderer, const Game& game) {
    for (const Shot& shot : game.shots) {
        const glm::vec3 position(scene_x(game, shot.x), shot.y, 0.8f);
        if (shot.hostile) {
            const ov::Colour colour = colours[fighter_colour];
            draw_glow(renderer, position, {1.5f, 1.5f}, colour, 1.0f);
            draw_glow(renderer, position, {0.6f, 0.6f}, white, 1.0f);
            draw_glow(renderer, position, {3.5f, 3.5f}, colour, 0.4f);
        } else {
            const ov::Colour colour = colours[ship_shot_colour];
            draw_glow(renderer, position, {5.0f, 1.0f}, colour, 1.0f);
            draw_glow(renderer, position, {2.6f, 0.35f}, white, 1.0f);
            draw_glow(renderer, position, {8.0f, 2.6f}, colour, 0.4f);
        }
    }
}

void draw_glow_particles(const Renderer& renderer, const Game& game) {
    for (const Glow& glow : game.glows) {
        const float u = glow.age / glow.life;
        const float size = glow.start_size + (glow.end_size - glow.start_size) * u;
        const glm::vec3 position(scene_x(game, glow.position.x), glow.position.y, glow.position.z);
        draw_glow(renderer, position, {size, size}, glow.colour, glow.alpha * (1.0f - u) * (1.0f - u));
    }
}

// The debris boxes sorted by the game colour of their tag (any tag past the
// grid's colour, read as unsigned, is drawn in it).
std::vector<InstanceList> debris_lists(const Game& game) {
    std::vector<InstanceList> lists(game_colour_count);
    for (const ov::RigidBox3D& box : game.debris.boxes) {
        ov::InstanceData3D instance;
        instance.model = ov::RigidBoxWorld3D::model_matrix(box);
        instance.model[3][0] = scene_x(game, box.position.x);
        instance.colour = white;
        const auto list = std::min(static_cast<std::uint32_t>(box.user_tag), static_cast<std::uint32_t>(grid_colour));
        lists[list].push_back(instance);
    }
    return lists;
}

void draw_debris(const Renderer& renderer, const Game& game) {
    const std::vector<InstanceList> lists = debris_lists(game);
    for (std::size_t k = 0; k < lists.size(); ++k) {
        draw_cubes(renderer, lists[k], voxel_material(colours[k], colour_vec(colours[k]) * debris_emission));
    }
}

// The 3D world into the surface; false when the surface could not be begun.
bool render_world(const Renderer& renderer, const Game& game) {
    const float t = game.time;
    ov::Camera camera;
    camera.position = {game.ship_x + 9.0f * std::sin(0.23f * t), 56.0f + 3.0f * std::sin(0.17f * t), 132.0f};
    camera.target = {game.ship_x, 33.0f, 0.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.fov_degrees = 36.0f;
    camera.near_plane = 1.0f;
    camera.far_plane = 350.0f;
    if (!ov::begin_surface_3d(renderer.surface, camera)) {
        return false;
    }
    ov::clear_surface_3d(ov::Colour(5, 3, 20, 255));
    ov::Light3D light;
    light.direction = {-0.5f, -0.7f, -0.6f};
    light.ambient = 0.3f;
    light.colour = {1.0f, 1.0f, 1.0f};
    ov::set_light_3d(light);
    ov::set_local_lights_3d(scene_lights(game));

    // Glows blend additively without writing depth and are drawn unsorted, in this order.
    draw_stars(renderer, game);
    draw_ground(renderer, game);
    draw_ship(renderer, game);
    draw_enemies(renderer, game);
    draw_people(renderer, game);
    draw_shots(renderer, game);
    draw_glow_particles(renderer, game);
    draw_debris(renderer, game);
    if (game.bomb_flash > 0.0f) {
        const float f = game.bomb_flash;
        const float size = 70.0f * (1.0f - f);
        draw_glow(renderer, {game.ship_x, game.ship_y, 1.0f}, {size, size}, ov::Colour(180, 240, 255, 255), f);
    }
    ov::end_surface_3d();
    return true;
}

// The world with its bloom glow over the whole screen.
void draw_scene(const Renderer& renderer, const Game& game) {
    if (render_world(renderer, game)) {
        renderer.bloom.apply(ov::surface_3d_bitmap(renderer.surface), 0, 0, screen_w, screen_h);
    }
}

// ---------------------------------------------------------------------------
// Heads-up display
// ---------------------------------------------------------------------------

constexpr ov::Colour hud_label(255, 90, 220, 255);
constexpr ov::Colour hud_value(235, 240, 255, 255);
constexpr ov::Colour hud_info(70, 235, 255, 255);
constexpr ov::Colour hud_green(180, 255, 90, 255);

// The scanner strip shows the whole world centred on the ship.
constexpr float scanner_left = 290.0f;
constexpr float scanner_top = 58.0f;
constexpr float scanner_right = 670.0f;
constexpr float scanner_bottom = 100.0f;
constexpr float scanner_centre_x = 480.0f;
constexpr float scanner_ground_y = 97.0f; // screen y of the ground
constexpr float scanner_sky_y = 61.0f;    // screen y of the top of the world
constexpr float scanner_world_height = 80.0f;
// The view marker spans the +-17 world units around the ship.
constexpr float scanner_view_world_half = 17.0f;
constexpr float scanner_view_half = scanner_view_world_half * (scanner_right - scanner_left) / world_length;

glm::vec2 scanner_point(const Game& game, float x, float y) {
    const float sx = wrap_x(x - game.ship_x) / world_length * (scanner_right - scanner_left) + scanner_centre_x;
    const float v = (y - ground_y) / scanner_world_height;
    float sy = scanner_ground_y - v * (scanner_ground_y - scanner_sky_y);
    if (v < 0.0f) {
        sy = scanner_ground_y;
    } else if (v > 1.0f) {
        sy = scanner_sky_y;
    }
    return {sx, sy};
}

void scanner_square(glm::vec2 centre, float half, ov::Colour colour) {
    ov::rectfill(ov::screen, centre.x - half, centre.y - half, centre.x + half, centre.y + half, colour);
}

void draw_scanner(const Game& game) {
    ov::rectfill(ov::screen, scanner_left, scanner_top, scanner_right, scanner_bottom, ov::Colour(4, 10, 28, 200));
    ov::rect(ov::screen, scanner_left, scanner_top, scanner_right, scanner_bottom, ov::Colour(60, 120, 255, 255), 1.0f);
    ov::rect(ov::screen, scanner_centre_x - scanner_view_half, scanner_top + 1.0f, scanner_centre_x + scanner_view_half,
             scanner_bottom - 1.0f, ov::Colour(40, 80, 160, 255), 1.0f);
    for (const Person& person : game.people) {
        if (person.alive) {
            scanner_square(scanner_point(game, person.x, person.y), 1.5f, ov::Colour(110, 255, 110, 255));
        }
    }
    for (const Enemy& enemy : game.enemies) {
        if (enemy.active) {
            scanner_square(scanner_point(game, enemy.x, enemy.y), 2.0f,
                           colours[enemy.bomber ? bomber_colour : fighter_colour]);
        }
    }
    if (game.phase == Phase::Playing) {
        scanner_square({scanner_centre_x, scanner_point(game, game.ship_x, game.ship_y).y}, 2.5f, white);
    }
}

void draw_hud(const Game& game) {
    ov::gprintf(24, 10, hud_label, "SCORE");
    ov::gprintf(24, 30, hud_value, "%06d", game.score);
    ov::gprintf_center(10, hud_label, "HI-SCORE");
    ov::gprintf_center(30, hud_value, "%06d", game.high_score);
    ov::gprintf(810, 10, hud_label, "WAVE");
    ov::gprintf(810, 30, hud_value, "%d", std::max(game.wave, 1));
    if (game.phase != Phase::Title) {
        draw_scanner(game);
    }
    ov::gprintf(24, 690, hud_info, "SHIPS  %d   BOMBS  %d", game.ships, game.smart_bombs);
    ov::gprintf(790, 690, hud_green, "RESCUED  %d", game.rescued);
    switch (game.phase) {
    case Phase::Title:
        ov::gprintf_center(200, hud_info, "V O R T A L L I O N");
        ov::gprintf_center(245, hud_value, "Press ENTER or SPACE to launch");
        ov::gprintf_center(274, hud_value, "ARROWS move up / down / left / right");
        ov::gprintf_center(300, hud_value, "SPACE fire  Z smart bomb  rescue falling people");
        break;
    case Phase::GameOver:
        ov::gprintf_center(245, hud_label, "G A M E   O V E R");
        ov::gprintf_center(276, hud_value, "Press ENTER to launch again");
        break;
    case Phase::SectorCleared:
        ov::gprintf_center(280, hud_green, "SECTOR CLEARED");
        break;
    case Phase::Playing:
    case Phase::Dying:
        break;
    }
}

// One frame's picture: the screen cleared, the 3D scene, the HUD over it.
void draw_frame(const Renderer& renderer, const Game& game) {
    ov::clear_to_colour(ov::screen, ov::Colour(0, 0, 0, 255));
    draw_scene(renderer, game);
    draw_hud(game);
}

// ---------------------------------------------------------------------------
// Start-up options and the frame loop
// ---------------------------------------------------------------------------

struct Options {
    bool help = false;
    bool demo = false;
    std::string shot_path;        // empty: no screenshot
    float shot_time = 8.0f;       // seconds of game time
    std::vector<char*> framework; // the program path and every argument not taken here
    std::string refused;          // why a value was refused; empty when all were taken
};

constexpr int max_shot_seconds = 3600; // an hour of game time is more than any screenshot needs

// What --help prints, and what follows the refusal of an unknown argument.
constexpr const char* option_list = "Options of vortallion:\n"
                                    "  --autoplay          demo mode: the game plays itself\n"
                                    "  --shot FILE         save the screen as PNG to FILE and quit\n"
                                    "  --shot-at SECONDS   game time of the screenshot, 0 to 3600 (default 8)\n"
                                    "  --gl, --vulkan, --d3d12\n"
                                    "                      the graphics back end (the last one given wins)\n"
                                    "  --help              print these options and quit\n";

// Seconds from 0 to max_shot_seconds, written out in full; nothing otherwise.
std::optional<float> parse_shot_time(const char* text) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds < 0.0 || seconds > max_shot_seconds) {
        return std::nullopt;
    }
    return static_cast<float>(seconds);
}

// Why `path` cannot name the screenshot file; empty when it can.
std::string refused_shot_path(const std::string& path) {
    std::error_code error;
    if (path.empty()) {
        return "Invalid --shot file name: it is empty";
    }
    if (std::filesystem::is_directory(path, error)) {
        return "Invalid --shot file name: " + path + " is a directory";
    }
    return {};
}

// Why "--shot" or "--shot-at" at the end of the line cannot be taken.
std::string missing_value(const char* option) {
    return std::strcmp(option, "--shot") == 0
               ? std::string("Missing value after --shot: the screenshot's file name")
               : "Missing value after --shot-at: seconds from 0 to " + std::to_string(max_shot_seconds);
}

// The game's own options are taken here, a value of theirs that is missing or
// cannot work refused; every other argument is left for the framework.
Options scan_arguments(int argc, char** argv) {
    Options options;
    if (argc > 0) {
        options.framework.push_back(argv[0]);
    }
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool has_value = i + 1 < argc;
        const bool takes_value = std::strcmp(argument, "--shot") == 0 || std::strcmp(argument, "--shot-at") == 0;
        if (std::strcmp(argument, "--help") == 0) {
            options.help = true;
        } else if (std::strcmp(argument, "--autoplay") == 0) {
            options.demo = true;
        } else if (takes_value && !has_value) {
            if (options.refused.empty()) {
                options.refused = missing_value(argument);
            }
        } else if (std::strcmp(argument, "--shot") == 0 && has_value) {
            options.shot_path = argv[++i];
            if (options.refused.empty()) {
                options.refused = refused_shot_path(options.shot_path);
            }
        } else if (std::strcmp(argument, "--shot-at") == 0 && has_value) {
            const std::optional<float> seconds = parse_shot_time(argv[++i]);
            options.shot_time = seconds.value_or(0.0f);
            if (!seconds && options.refused.empty()) {
                options.refused = std::string("Invalid --shot-at value: ") + argv[i] + " (seconds from 0 to " +
                                  std::to_string(max_shot_seconds) + ")";
            }
        } else {
            options.framework.push_back(argv[i]);
        }
    }
    return options;
}

// Events of one frame; false once the player asked to quit.
bool pump_events(Game& game) {
    using Key = ov::Event::Key;
    bool running = true;
    ov::Event event;
    while (ov::poll_event(&event)) {
        if (event.type() == ov::Event::Type::Quit) {
            running = false;
        } else if (event.type() == ov::Event::Type::KeyDown) {
            const Key key = event.key();
            if (key == Key::Escape) {
                running = false;
            } else if ((key == Key::Return || key == Key::KeypadEnter) &&
                       (game.phase == Phase::Title || game.phase == Phase::GameOver)) {
                new_game(game);
            } else if (key == Key::Space && game.phase == Phase::Title) {
                new_game(game);
            }
        }
        ov::display_handle_event(event);
    }
    return running;
}

// The rules always advance in whole steps of 1/60 s; the wall clock only
// decides how many steps a frame takes. So the game after N steps is the same
// however its frames were paced, and a screenshot shows the same moment on a
// loaded machine as on an idle one.
constexpr float game_step = 1.0f / 60.0f;
constexpr int steps_per_second = 60;
// A long frame takes at most 0.05 s of game time, so the game slows down
// instead of jumping; the wall time beyond that is dropped.
constexpr int max_steps_per_frame = 3;
constexpr int frames_per_second = 60;

// Wall time banked in 1/60000 s, so that a step is exactly 1000 units and no
// rounding of a fractional step can build up.
class StepClock {
public:
    // The steps that `elapsed_ms` more of wall time makes due.
    int steps_after(std::uint64_t elapsed_ms) {
        constexpr std::uint64_t units_per_step = 1000;
        constexpr std::uint64_t most_banked = units_per_step * max_steps_per_frame;
        const std::uint64_t counted_ms = std::min<std::uint64_t>(elapsed_ms, most_banked / steps_per_second);
        banked_ = std::min(banked_ + counted_ms * steps_per_second, most_banked);
        const std::uint64_t steps = banked_ / units_per_step;
        banked_ -= steps * units_per_step;
        return static_cast<int>(steps);
    }

private:
    std::uint64_t banked_ = 0;
};

// The frame loop's progress: steps taken so far and the demo player's
// game-over count, which counts steps as it counted frames at 60 per second.
struct StepProgress {
    StepClock clock;
    std::uint64_t steps = 0;
    int game_over_frames = 0;
};

// One frame's worth of steps for `elapsed_ms` of wall time, stopping when
// `step_limit` steps have been taken in all; each step reads its own input.
void advance_game(Game& game, StepProgress& progress, std::uint64_t elapsed_ms, bool demo, std::uint64_t step_limit) {
    const int due = progress.clock.steps_after(elapsed_ms);
    for (int i = 0; i < due && progress.steps < step_limit; ++i) {
        const Controls controls = demo ? demo_controls(game, progress.game_over_frames) : keyboard_controls();
        update_game(game, game_step, controls);
        ++progress.steps;
    }
}

// The step at whose end the screenshot is taken: the first whose game time
// reaches `seconds`.
std::uint64_t shot_step(float seconds) {
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(seconds) * steps_per_second - 1e-6));
}

void run_frames(const Renderer& renderer, Game& game, const Options& options) {
    const bool shooting = !options.shot_path.empty();
    const std::uint64_t step_limit =
        shooting ? shot_step(options.shot_time) : std::numeric_limits<std::uint64_t>::max();
    StepProgress progress;
    std::uint64_t previous = ov::time_ms();
    bool running = true;
    while (running) {
        running = pump_events(game);
        const std::uint64_t now = ov::time_ms();
        advance_game(game, progress, now >= previous ? now - previous : 0, options.demo, step_limit);
        draw_frame(renderer, game);
        if (shooting && progress.steps >= step_limit) {
            // Saved before the present, so the file shows this frame; a failed
            // save still ends the run normally, saying why.
            if (!ov::save_bitmap(ov::screen, options.shot_path)) {
                std::fprintf(stderr, "Screenshot %s not saved: %s\n", options.shot_path.c_str(),
                             ov::last_error().c_str());
            }
            ov::show_video_bitmap();
            ov::end_frame();
            return;
        }
        ov::show_video_bitmap();
        ov::end_frame();
        previous = now;
    }
}

} // namespace

// Why no window could be seen; empty when SDL finds a display. SDL falls
// back to drivers that show nothing (offscreen, dummy) when it finds none.
std::string missing_display() {
    SDL_SetMainReady();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return std::string("No display is available (") + SDL_GetError() + ")";
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver != nullptr ? driver : "";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (name == "offscreen" || name == "dummy") {
        return "No display is available (SDL started its " + name + " video driver, which shows nothing)";
    }
    return {};
}

// Why the display did not open, with the way out when the Vulkan driver is
// what failed.
std::string display_failure() {
    std::string message = "Unable to open the display: " + ov::last_error();
    if (ov::graphics_backend() == ov::GraphicsBackend::Vulkan && ov::graphics_driver_failed()) {
        message += " (--gl runs the game without a Vulkan driver)";
    }
    return message;
}

// Why the scene could not be made: the failing part's own message (a shader
// file that cannot be read, for one), or for a back end that has no 3D
// surfaces or bloom at all, the sentence that says so.
std::string scene_failure(const Renderer& renderer) {
    const bool only_bloom_failed =
        renderer.surface != nullptr && renderer.cube != nullptr && renderer.quad != nullptr && renderer.glow != nullptr;
    const std::string reason = only_bloom_failed ? renderer.bloom.error() : ov::last_error();
    const std::string lacking = "not supported by the active graphics backend";
    if (reason.empty() || reason.ends_with(lacking)) {
        return "vortallion needs 3D surfaces and bloom, which this backend doesn't provide.";
    }
    return "Unable to prepare the scene: " + reason;
}

int SDL_main(int argc, char** argv) {
    Options options = scan_arguments(argc, argv);
    if (options.help) {
        std::fputs(option_list, stdout);
        return 0;
    }
    if (!options.refused.empty()) {
        std::fprintf(stderr, "%s\n", options.refused.c_str());
        return -1;
    }
    if (!ov::configure_graphics_backend_from_args(static_cast<int>(options.framework.size()),
                                                  options.framework.data())) {
        std::fputs(option_list, stderr);
        return -1;
    }
    // Without a display only a screenshot run has anything to show for itself.
    if (options.shot_path.empty()) {
        if (const std::string missing = missing_display(); !missing.empty()) {
            std::fprintf(stderr, "%s: --shot FILE runs the game without one\n", missing.c_str());
            return -1;
        }
    }
    if (!ov::set_gfx_mode(1, screen_w, screen_h, 0, 0)) {
        std::fprintf(stderr, "%s\n", display_failure().c_str());
        return -1;
    }
    ov::set_window_title("vortallion v1.4");
    Renderer renderer;
    ov::clear_error();
    if (!create_scene(renderer)) {
        std::fprintf(stderr, "%s\n", scene_failure(renderer).c_str());
        destroy_scene(renderer);
        ov::shutdown();
        return -1;
    }
    place_stars(renderer);
    static Game game;
    prepare_game(game, options.demo);
    ov::set_fps(frames_per_second);

    run_frames(renderer, game, options);

    ov::wait_for_graphics();
    ov::audio_fx_shutdown();
    destroy_scene(renderer);
    ov::shutdown();
    return 0;
}

// SDL supplies the entry point and renames main only on some platforms; on
// the others (Linux among them) the process starts here.
#if !defined(VORTALLION_NO_MAIN) && !defined(main)
int main(int argc, char** argv) {
    return SDL_main(argc, argv);
}
#endif
