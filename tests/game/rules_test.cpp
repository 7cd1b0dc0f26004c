// The game's rules, driven in-process with a fixed step: no display, no sound.
#define VORTALLION_NO_MAIN
#include "game/vortallion.cpp"

#include <gtest/gtest.h>

namespace {

// Timers in seconds turn into frame counts by this step: 2.0 s is 120 frames and 1.8 s is 108. The
// tests allow a frame or two either way, since repeated float subtraction need not reach zero on
// the exact frame.
constexpr float frame_dt = 1.0f / 60.0f;

// Holds one game at the start of wave 1 for the tests to adjust and step. Tests that loop over
// cases call SetUp again, so that one case's score, shots and timers do not leak into the next.
class RulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed has to come before new_game: the enemies' heights and phases are drawn from
        // rand(), so seeding later would give a different layout from run to run.
        std::srand(random_seed);
        prepare_rules(game);
        new_game(game);
    }

    // The same controls are held down for the whole run of frames; leaving them out means no
    // input.
    void step(int frames, Controls controls = {}) {
        for (int i = 0; i < frames; ++i) {
            update_game(game, frame_dt, controls);
        }
    }

    // Steps until the phase changes; the number of frames that took.
    int step_until_phase_leaves(Phase phase) {
        int frames = 0;
        // The cap keeps a phase that does not end from hanging the suite: the method then returns
        // 1000, far from the 108 or 120 frames its callers expect, and they fail.
        while (game.phase == phase && frames < 1000) {
            step(1);
            ++frames;
        }
        return frames;
    }

    // Only `keep` stays active, so the sector does not clear; nothing fires
    // and the ship cannot be hit.
    void quiet_wave(int keep) {
        // The index of the kept enemy also decides its kind, since multiples of 3 are bombers. A
        // caller may switch further enemies back on afterwards. The million seconds on both timers
        // far outlast the tests that use this, which run for less than half a minute of game time.
        for (int i = 0; i < enemy_count; ++i) {
            game.enemies[i].active = i == keep;
        }
        game.enemy_fire_timer = 1e6f;
        game.invulnerability = 1e6f;
    }

    Game game;
};

TEST(WrapTest, ShortestSignedDistanceAndPan) {
    struct Case {
        float d;
        float wrapped;
    };
    // The world is 240 wide and the result lies in [-120, 120), so +120 and -120 are the same
    // place and come out as -120. For example 238 - 240 = -2, -121 + 240 = 119, and 600 - 3 * 240
    // = -120.
    const Case cases[] = {{0.0f, 0.0f},      {238.0f, -2.0f},   {120.0f, -120.0f}, {-120.0f, -120.0f},
                          {-121.0f, 119.0f}, {600.0f, -120.0f}, {119.5f, 119.5f},  {-360.0f, -120.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(wrap_x(c.d), c.wrapped) << c.d;
    }
    struct PanCase {
        float x;
        int pan;
    };
    // Positions are wrapped first, then spread over 0 to 254 from the left edge to the right. For
    // x = 60, (60 + 120) / 240 * 255 = 191.25, which is cut to 191; -121 wraps to 119 and gives
    // 253.
    const PanCase pans[] = {{-120.0f, 0}, {0.0f, 127}, {60.0f, 191}, {119.9f, 254}, {120.0f, 0}, {-121.0f, 253}};
    for (const PanCase& c : pans) {
        EXPECT_EQ(pan_for_x(c.x), c.pan) << c.x;
    }
}

// The game's numbers need [0, 1] from rand(), whatever RAND_MAX is.
TEST(RandomTest, DrawsStayInTheUnitRangeAndStarsInTheSky) {
    std::srand(random_seed);
    // The extremes start at the opposite ends of the range, so the first draw can replace them.
    float low = 1.0f;
    float high = 0.0f;
    double sum = 0.0;
    constexpr int draws = 100000;
    for (int i = 0; i < draws; ++i) {
        const float r = random_unit();
        low = std::min(low, r);
        high = std::max(high, r);
        sum += r;
    }
    EXPECT_GE(low, 0.0f);
    EXPECT_LE(high, 1.0f);
    // The mean of 100000 even draws strays from 0.5 by about 0.001, so a miss of 0.01 means a
    // skewed generator and not bad luck.
    EXPECT_NEAR(sum / draws, 0.5, 0.01);

    Renderer renderer;
    place_stars(renderer);
    ASSERT_EQ(renderer.stars.size(), 240u);
    for (const glm::vec3& star : renderer.stars) {
        EXPECT_TRUE(star.x >= -150.0f && star.x <= 150.0f && star.y >= 8.0f && star.y <= 88.0f && star.z >= -160.0f &&
                    star.z <= -30.0f);
    }
}

// The first `count` numbers of the game's stream after seeding it.
std::vector<float> seeded_draws(int count) {
    // This restarts the stream that the rules share, so a caller must run its rule and take its
    // own next number before calling here.
    std::srand(random_seed);
    std::vector<float> draws(static_cast<std::size_t>(count));
    for (float& draw : draws) {
        draw = random_unit();
    }
    return draws;
}

// Each rule reads the shared stream in its own order, and no more of it.
TEST(RandomOrderTest, EachRuleDrawsInItsStatedOrder) {
    {
        SCOPED_TRACE("reset_wave: y, then phase, enemy by enemy");
        Game game;
        std::srand(random_seed);
        reset_wave(game);
        // One more draw after the rule shows how far the rule has read. It equals the last of the
        // seeded numbers if the rule took exactly two per enemy; one draw more or fewer shifts it.
        // The blocks below use the same check.
        const float next = random_unit();
        const std::vector<float> r = seeded_draws(2 * enemy_count + 1);
        for (int i = 0; i < enemy_count; ++i) {
            EXPECT_FLOAT_EQ(game.enemies[i].y, r[2 * i] * 45.0f + 25.0f) << i;
            EXPECT_FLOAT_EQ(game.enemies[i].phase, r[2 * i + 1] * two_pi) << i;
        }
        EXPECT_EQ(next, r.back());
    }
    {
        SCOPED_TRACE("explosion: no draw for the flash and burst, then angle, speed, life, vz per spark");
        Game game;
        std::srand(random_seed);
        explosion(game, 10.0f, 20.0f, fighter_colour, 2.0f);
        const float next = random_unit();
        const std::vector<float> r = seeded_draws(4 * sparks_per_explosion + 1);
        // An explosion adds 14 glows: the flash and the burst at indices 0 and 1, then the sparks,
        // so spark k sits at 2 + k. Later tests count explosions in units of 14.
        ASSERT_EQ(game.glows.size(), 14u);
        for (int k = 0; k < sparks_per_explosion; ++k) {
            const Glow& spark = game.glows[2 + k];
            // Spark k owns the draws 4k to 4k + 3. They give an angle over the full circle, a
            // speed from 5 to 18, a life from 0.35 to 0.8 s and a z velocity from -3 to 7.
            const float angle = r[4 * k] * two_pi;
            const float speed = r[4 * k + 1] * 13.0f + 5.0f;
            EXPECT_FLOAT_EQ(spark.velocity.x, speed * std::cos(angle)) << k;
            EXPECT_FLOAT_EQ(spark.velocity.y, speed * std::sin(angle)) << k;
            EXPECT_FLOAT_EQ(spark.life, 0.35f + r[4 * k + 2] * 0.45f) << k;
            EXPECT_FLOAT_EQ(spark.velocity.z, r[4 * k + 3] * 10.0f - 3.0f) << k;
        }
        EXPECT_EQ(next, r.back());
    }
    {
        SCOPED_TRACE("debris: x, y, z, lifetime, box by box");
        Game game;
        std::srand(random_seed);
        add_debris(game, enemy_debris_boxes, 10.0f, 20.0f, bomber_colour);
        const float next = random_unit();
        const std::vector<float> r = seeded_draws(4 * enemy_debris_boxes + 1);
        ASSERT_EQ(game.debris.boxes.size(), static_cast<std::size_t>(enemy_debris_boxes));
        for (int b = 0; b < enemy_debris_boxes; ++b) {
            // Box b owns the draws 4b to 4b + 3. It starts within 2.5 across, 1.8 up or down and
            // 0.3 in depth of the given centre, and lasts from 1.0 to 2.1 s.
            const ov::RigidBox3D& box = game.debris.boxes[b];
            EXPECT_FLOAT_EQ(box.position.x, 10.0f + r[4 * b] * 5.0f - 2.5f) << b;
            EXPECT_FLOAT_EQ(box.position.y, 20.0f + r[4 * b + 1] * 3.6f - 1.8f) << b;
            EXPECT_FLOAT_EQ(box.position.z, r[4 * b + 2] * 0.6f - 0.3f) << b;
            EXPECT_FLOAT_EQ(box.lifetime, 1.0f + r[4 * b + 3] * 1.1f) << b;
            EXPECT_EQ(box.user_tag, bomber_colour);
        }
        EXPECT_EQ(next, r.back());
    }
    {
        SCOPED_TRACE("place_player_safely: y alone for the first spot, then x and y, 96 spots at most");
        Game game;
        // Enemies 30 apart across the whole world leave no spot safe, so every spot is tried.
        for (int i = 0; i < enemy_count; ++i) {
            // Eight enemies at this spacing close the ring of 240, so no x is more than 15 from
            // one of them, and y = 42 is the middle of the 10 to 74 that the spots are drawn from.
            game.enemies[i] = Enemy{wrap_x(static_cast<float>(i) * 30.0f), 42.0f, 0.0f, true, false};
        }
        std::srand(random_seed);
        place_player_safely(game, 5.0f, 30.0f);
        const float next = random_unit();
        constexpr int spots = 96;
        // The first spot takes one number and the other 95 take two, which makes 191; the last is
        // for the draw that follows. Spot k > 0 therefore reads r[2k - 1] and r[2k], ending at
        // r[190].
        const std::vector<float> r = seeded_draws(1 + 2 * (spots - 1) + 1);
        glm::vec2 best(5.0f, 30.0f);
        // The requested position itself is the first candidate, and a later spot replaces it only
        // by being strictly safer, so a tie keeps the earlier one.
        float best_safety = safety(game, best.x, best.y);
        for (int k = 0; k < spots; ++k) {
            const glm::vec2 spot = k == 0 ? glm::vec2(5.0f, r[0] * 64.0f + 10.0f)
                                          : glm::vec2(wrap_x(r[2 * k - 1] * 240.0f - 120.0f), r[2 * k] * 64.0f + 10.0f);
            const float spot_safety = safety(game, spot.x, spot.y);
            // Guards the premise of this block: a safety of 1 or more counts as a safe spot, and a
            // search that ended there would have read fewer numbers than are compared below.
            ASSERT_LT(spot_safety, 1.0f) << k;
            if (spot_safety > best_safety) {
                best = spot;
                best_safety = spot_safety;
            }
        }
        EXPECT_EQ(game.ship_x, best.x);
        EXPECT_EQ(game.ship_y, best.y);
        EXPECT_EQ(next, r.back());
    }
}

TEST_F(RulesTest, WaveLayout) {
    EXPECT_EQ(game.wave, 1);
    EXPECT_EQ(game.phase, Phase::Playing);
    EXPECT_EQ(game.ships, 3);
    EXPECT_EQ(game.smart_bombs, 2);
    EXPECT_FLOAT_EQ(game.invulnerability, 1.5f);
    EXPECT_FLOAT_EQ(game.enemy_fire_timer, 1.3f);
    for (int i = 0; i < people_count; ++i) {
        // Symmetric about 0, from -108 to 108.
        EXPECT_NEAR(game.people[i].x, -game.people[people_count - 1 - i].x, 1e-4f);
        EXPECT_TRUE(game.people[i].alive);
        EXPECT_FLOAT_EQ(game.people[i].y, 2.0f);
    }
    EXPECT_FLOAT_EQ(game.people[0].x, -108.0f);
    for (int i = 0; i < enemy_count; ++i) {
        const Enemy& enemy = game.enemies[i];
        EXPECT_TRUE(enemy.active);
        EXPECT_EQ(enemy.bomber, i % 3 == 0) << i;
        // The row runs from -105 to 7 * 29 - 105 = 98, inside the world, so no position needs
        // wrapping. Bombers are indices 0, 3 and 6, which leaves five fighters.
        EXPECT_FLOAT_EQ(enemy.x, static_cast<float>(i * 29 - 105));
        EXPECT_TRUE(enemy.y >= 25.0f && enemy.y <= 70.0f) << enemy.y;
        EXPECT_TRUE(enemy.phase >= 0.0f && enemy.phase <= two_pi);
    }
    // The start spot is away from every enemy.
    EXPECT_GE(safety(game, game.ship_x, game.ship_y), 1.0f);
}

TEST_F(RulesTest, SmartBombClearsTheSectorInTheSameFrame) {
    Controls bomb;
    bomb.bomb = true;
    step(1, bomb);
    // 3 bombers and 5 fighters, then the sector: 1000 and 100 for each of 12 people.
    EXPECT_EQ(game.score, 3 * 150 + 5 * 100 + 1000 + 12 * 100);
    // The high score follows within the same frame: 450 + 500 + 1000 + 1200 = 3150.
    EXPECT_EQ(game.high_score, game.score);
    EXPECT_EQ(game.phase, Phase::SectorCleared);
    EXPECT_FLOAT_EQ(game.phase_timer, 2.0f);
    EXPECT_EQ(game.debris.boxes.size(), 8u * 18u);
    // Eight explosions of 14 glows and another 14 make 126. None has expired yet, as the kills and
    // the count belong to the same frame.
    EXPECT_EQ(game.glows.size(), 8u * 14u + 14u);
    EXPECT_EQ(game.smart_bombs, 1);
    EXPECT_FLOAT_EQ(game.bomb_flash, 0.8f);
    for (const Enemy& enemy : game.enemies) {
        EXPECT_FALSE(enemy.active);
    }

    // Two seconds later the next wave starts with the ship protected.
    const int frames = step_until_phase_leaves(Phase::SectorCleared);
    EXPECT_NEAR(frames, 120, 1);
    EXPECT_EQ(game.phase, Phase::Playing);
    EXPECT_EQ(game.wave, 2);
    // A lower bound and not an equality, so a ship with longer protection still running passes
    // too.
    EXPECT_GE(game.invulnerability, 1.5f);
    EXPECT_TRUE(game.shots.empty());
    EXPECT_FLOAT_EQ(game.enemy_fire_timer, 1.3f);
    for (const Enemy& enemy : game.enemies) {
        EXPECT_TRUE(enemy.active);
    }
    for (const Person& person : game.people) {
        EXPECT_TRUE(person.alive);
    }
}

TEST_F(RulesTest, SmartBombNeedsABombAndNoFlash) {
    Controls bomb;
    bomb.bomb = true;
    struct Case {
        int bombs;
        float flash;
    };
    // Either condition alone must block the bomb: none left with no flash showing, or two in stock
    // while the last flash is still fading. A refused bomb is not used up.
    for (const Case c : {Case{0, 0.0f}, Case{2, 0.5f}}) {
        SetUp();
        game.smart_bombs = c.bombs;
        game.bomb_flash = c.flash;
        step(1, bomb);
        EXPECT_EQ(game.score, 0);
        EXPECT_EQ(game.smart_bombs, c.bombs);
        EXPECT_TRUE(game.debris.boxes.empty());
        EXPECT_EQ(game.phase, Phase::Playing);
    }
}

TEST_F(RulesTest, ContactDestroysEnemyAndShipAndEndsTheFrame) {
    // A new game starts with 1.5 s of protection, which would let the ship survive the contact.
    game.invulnerability = 0.0f;
    game.enemy_fire_timer = -1.0f; // would fire if the frame went on
    Shot hostile;
    // Far from the ship, so that the enemy placed on it is what destroys it and not one of these
    // shots.
    hostile.x = wrap_x(game.ship_x + 60.0f);
    hostile.y = 50.0f;
    hostile.vx = 1.0f;
    hostile.life = 4.0f;
    hostile.hostile = true;
    Shot own = hostile;
    own.hostile = false;
    // The ship's own shot stands between two hostile ones, so clearing the hostile shots has to
    // remove entries on both sides of it without losing it.
    game.shots = {hostile, own, hostile};
    game.enemies[1].x = game.ship_x;
    game.enemies[1].y = game.ship_y;
    std::array<Enemy, enemy_count> before = game.enemies;

    step(1);
    EXPECT_EQ(game.score, 100); // a fighter
    EXPECT_FALSE(game.enemies[1].active);
    EXPECT_EQ(game.ships, 2);
    EXPECT_EQ(game.phase, Phase::Dying);
    EXPECT_FLOAT_EQ(game.phase_timer, 1.8f);
    EXPECT_FLOAT_EQ(game.invulnerability, 2.2f);
    ASSERT_EQ(game.shots.size(), 1u); // only the ship's shot, not moved: the frame ended
    EXPECT_FALSE(game.shots[0].hostile);
    EXPECT_FLOAT_EQ(game.shots[0].x, own.x);
    // The fighter breaks into 18 boxes and the ship into 28.
    EXPECT_EQ(game.debris.boxes.size(), 18u + 28u);
    EXPECT_EQ(game.glows.size(), 2u * 14u);
    // Starts after the enemy that hit: the frame ends before these have their turn, while enemy 0
    // comes earlier in the order and may already have moved.
    for (int i = 2; i < enemy_count; ++i) {
        EXPECT_FLOAT_EQ(game.enemies[i].x, before[i].x) << i;
        EXPECT_FLOAT_EQ(game.enemies[i].y, before[i].y) << i;
    }

    // Nothing moves while dying; after 1.8 s the ship is back at a safe spot.
    game.facing_left = true;
    before = game.enemies;
    const int frames = step_until_phase_leaves(Phase::Dying);
    EXPECT_NEAR(frames, 108, 1);
    EXPECT_EQ(game.phase, Phase::Playing);
    EXPECT_FALSE(game.facing_left);
    EXPECT_FLOAT_EQ(game.ship_vx, 0.0f);
    EXPECT_FLOAT_EQ(game.ship_vy, 0.0f);
    EXPECT_GE(safety(game, game.ship_x, game.ship_y), 1.0f);
    for (int i = 0; i < enemy_count; ++i) {
        EXPECT_FLOAT_EQ(game.enemies[i].x, before[i].x) << i;
    }
}

TEST_F(RulesTest, LastShipLostEndsTheGameAndTheDemoRestarts) {
    game.ships = 1;
    game.invulnerability = 0.0f;
    Shot hostile;
    hostile.x = game.ship_x;
    hostile.y = game.ship_y;
    hostile.life = 4.0f;
    hostile.hostile = true;
    game.shots = {hostile};
    step(1);
    EXPECT_EQ(game.phase, Phase::Dying);
    // Losing the last ship still goes through the dying phase; the game is over when that phase
    // runs out, not at the hit.
    EXPECT_EQ(game.ships, 0);
    EXPECT_TRUE(game.shots.empty());
    EXPECT_NEAR(step_until_phase_leaves(Phase::Dying), 108, 1);
    EXPECT_EQ(game.phase, Phase::GameOver);

    game.high_score = 4321;
    int counter = 0;
    // The demo waits through 120 calls, counted in the caller's counter, and the next call starts
    // a new game by itself, without a step in between. The high score is the value that has to
    // survive this restart.
    for (int i = 0; i < 120; ++i) {
        demo_controls(game, counter);
        step(1);
    }
    EXPECT_EQ(game.phase, Phase::GameOver);
    demo_controls(game, counter);
    EXPECT_EQ(game.phase, Phase::Playing);
    EXPECT_EQ(game.ships, 3);
    EXPECT_EQ(game.wave, 1);
    EXPECT_EQ(game.score, 0);
    EXPECT_EQ(game.high_score, 4321);
}

TEST_F(RulesTest, BomberCarriesAPersonOffAndDropsItWhenDestroyed) {
    quiet_wave(0);
    game.enemies[4].active = true; // a far fighter keeps the sector open
    Person& person = game.people[3];
    Enemy& bomber = game.enemies[0];
    // Straight above the person and low enough to grab, so the pickup happens in the first step.
    bomber.x = person.x;
    bomber.y = 35.0f;
    // Half the world away is the greatest distance there is, which keeps the ship from touching
    // the bomber or rescuing the person.
    game.ship_x = wrap_x(person.x + 120.0f);
    game.enemies[4].x = wrap_x(game.ship_x + 90.0f);
    game.enemies[4].y = 70.0f;

    step(1);
    ASSERT_TRUE(person.carried);
    EXPECT_EQ(person.carrier, 0);
    EXPECT_FLOAT_EQ(person.x, bomber.x);
    EXPECT_FLOAT_EQ(person.y, bomber.y - 2.5f);

    // It climbs at 3 units a second up to 77 and stays there.
    const float y_before = bomber.y;
    step(60);
    EXPECT_NEAR(bomber.y - y_before, 3.0f, 1e-3f);
    // From about 38 the climb to 77 takes 13 s, so 20 s leaves time to show that the bomber holds
    // its height. The person hangs 2.5 below it, at 74.5.
    step(20 * 60);
    EXPECT_FLOAT_EQ(bomber.y, 77.0f);
    EXPECT_FLOAT_EQ(person.y, 74.5f);
    EXPECT_TRUE(person.carried);

    Shot shot;
    shot.x = bomber.x;
    shot.y = bomber.y;
    shot.life = 1.0f;
    game.shots = {shot};
    const int score = game.score;
    step(1);
    EXPECT_FALSE(bomber.active);
    EXPECT_EQ(game.score, score + 150);
    EXPECT_TRUE(game.shots.empty());
    EXPECT_TRUE(person.falling);
    EXPECT_FALSE(person.carried);
    EXPECT_EQ(person.carrier, -1);
    // The fall begins in the frame of the kill, so one step of 10 / 60 is already gone.
    EXPECT_NEAR(person.y, 74.5f - 10.0f * frame_dt, 1e-4f);

    // It falls at 10 units a second and dies on the ground in a green burst.
    int frames = 0;
    while (person.alive && frames < 1000) {
        step(1);
        ++frames;
    }
    // About 72.3 units are left to fall, from 74.33 to the ground at 2, and at 10 units a second
    // that is some 434 frames.
    EXPECT_NEAR(frames, 435, 2);
    EXPECT_FALSE(person.alive);
    EXPECT_FLOAT_EQ(person.y, 2.0f);
    ASSERT_GE(game.glows.size(), 14u);
    // Older glows may have expired by now, so the burst is found from the end: the newest
    // explosion fills the last 14 places, with its flash at size - 14 and its burst right after.
    const Glow& burst = game.glows[game.glows.size() - 13];
    EXPECT_EQ(burst.colour, colours[people_colour]);
    EXPECT_FLOAT_EQ(burst.position.y, 3.0f);
    EXPECT_FLOAT_EQ(burst.position.x, person.x);
}

TEST_F(RulesTest, RescueInEveryState) {
    enum class State { Standing, Falling, Carried };
    for (const State state : {State::Standing, State::Falling, State::Carried}) {
        SetUp();
        quiet_wave(4);
        // Within reach of the person placed at x = 11 below, whether standing at 2 or falling from
        // 6. In the carried case the person hangs near 57.5, under the bomber at 60, so the ship
        // moves up to 57.
        game.ship_x = 10.0f;
        game.ship_y = 4.4f;
        game.enemies[4].x = -100.0f;
        Person& person = game.people[6];
        person.x = 11.0f;
        if (state == State::Falling) {
            person.falling = true;
            person.y = 6.0f;
        } else if (state == State::Carried) {
            // quiet_wave switched this bomber off, and a carried person needs an active carrier.
            game.enemies[0].active = true;
            game.enemies[0].x = 11.0f;
            game.enemies[0].y = 60.0f; // above the grab height
            person.carried = true;
            person.carrier = 0;
            game.ship_y = 57.0f;
        }
        const std::size_t glows = game.glows.size();
        step(1);
        EXPECT_FALSE(person.alive) << static_cast<int>(state);
        EXPECT_EQ(game.rescued, 1);
        EXPECT_EQ(game.score, 500);
        // A rescue adds a single rising glow, unlike the 14 of an explosion.
        ASSERT_EQ(game.glows.size(), glows + 1);
        const Glow& glow = game.glows.back();
        EXPECT_EQ(glow.colour, people_green);
        EXPECT_FLOAT_EQ(glow.velocity.y, 18.0f);
        EXPECT_FLOAT_EQ(glow.life, 0.6f);
    }
}

TEST_F(RulesTest, SectorClearsOneFrameAfterTheLastShotKill) {
    quiet_wave(5);
    Enemy& last = game.enemies[5];
    last.x = wrap_x(game.ship_x + 50.0f);
    Shot shot;
    shot.x = last.x;
    shot.y = last.y;
    shot.life = 1.0f;
    game.shots = {shot};
    step(1);
    EXPECT_FALSE(last.active);
    // A shot's kill comes too late in the frame for the check for an empty sector, so the phase
    // changes in the next one. A smart bomb's kills are seen in the same frame.
    EXPECT_EQ(game.phase, Phase::Playing);
    const int score = game.score;
    step(1);
    EXPECT_EQ(game.phase, Phase::SectorCleared);
    EXPECT_EQ(game.score, score + 1000 + 12 * 100);
}

TEST_F(RulesTest, EnemyFireIntervalShrinksWithTheWave) {
    // Wave 1 divides the interval by 1, giving 1 to 2.5 s. Wave 11 divides it by 10 * 0.12 + 1 =
    // 2.2, giving about 0.45 to 1.14 s.
    for (const int wave : {1, 11}) {
        SetUp();
        game.wave = wave;
        game.invulnerability = 1e6f;
        // With enemy 0 out, the shot has to come from enemy 1, which shows that inactive enemies
        // are passed over.
        game.enemies[0].active = false;
        game.enemy_fire_timer = 0.0f;
        step(1);
        ASSERT_EQ(game.shots.size(), 1u);
        const Shot& shot = game.shots[0];
        EXPECT_TRUE(shot.hostile);
        // The new shot is aged once in the frame that fires it.
        EXPECT_FLOAT_EQ(shot.life, 4.0f - frame_dt);
        // The lowest-index active enemy fires at the ship at speed 15 at most.
        EXPECT_LE(std::hypot(shot.vx, shot.vy), 15.0f + 1e-3f);
        // The product is positive when the shot flies toward the ship the short way round the
        // world, whichever side that is.
        EXPECT_GT(shot.vx * wrap_x(game.ship_x - game.enemies[1].x), 0.0f);
        const float divisor = static_cast<float>(wave - 1) * 0.12f + 1.0f;
        EXPECT_GE(game.enemy_fire_timer, 1.0f / divisor) << wave;
        EXPECT_LE(game.enemy_fire_timer, 2.5f / divisor) << wave;
    }
}

TEST_F(RulesTest, ShipStaysInsideItsLimitsAndWraps) {
    quiet_wave(0);
    Controls up;
    up.up = true;
    step(600, up);
    EXPECT_FLOAT_EQ(game.ship_y, 80.0f);
    EXPECT_FLOAT_EQ(game.ship_vy, 0.0f);
    Controls down;
    down.down = true;
    step(600, down);
    EXPECT_FLOAT_EQ(game.ship_y, 4.4f);

    Controls right;
    right.right = true;
    step(120, right);
    EXPECT_FLOAT_EQ(game.ship_vx, 40.0f);
    game.ship_x = 119.9f;
    step(1, right);
    // At 40 units a second a frame moves the ship 0.667, from 119.9 to 120.567, which wraps to
    // -119.433.
    EXPECT_NEAR(game.ship_x, -120.0f + 0.9f - 0.333333f, 1e-3f);

    Controls left;
    left.left = true;
    step(1, left);
    EXPECT_TRUE(game.facing_left);
    step(1);
    EXPECT_TRUE(game.facing_left); // no input keeps the direction
}

TEST_F(RulesTest, FireMakesOneShotPerCooldown) {
    quiet_wave(0);
    Controls fire;
    fire.fire = true;
    step(1, fire);
    ASSERT_EQ(game.shots.size(), 1u);
    EXPECT_FLOAT_EQ(game.shots[0].vx, 65.0f);
    // 0.18 s is 10.8 frames, so the ten frames after the first shot stay silent and the eleventh,
    // at 0.183 s, fires again.
    step(10, fire); // 0.18 s between shots
    EXPECT_EQ(game.shots.size(), 1u);
    step(1, fire);
    EXPECT_EQ(game.shots.size(), 2u);
}

TEST_F(RulesTest, DemoPlayerSteersAtTheNearestEnemy) {
    int counter = 0;
    quiet_wave(2);
    // Twenty to the left and five above, the one enemy left calls for left, up and fire together.
    game.enemies[2].x = wrap_x(game.ship_x - 20.0f);
    game.enemies[2].y = game.ship_y + 5.0f;
    Controls controls = demo_controls(game, counter);
    EXPECT_TRUE(controls.left);
    EXPECT_FALSE(controls.right);
    EXPECT_TRUE(controls.up);
    EXPECT_TRUE(controls.fire);
    EXPECT_FALSE(controls.bomb);

    game.enemies[2].active = false;
    controls = demo_controls(game, counter);
    EXPECT_FALSE(controls.fire); // nothing to fire at
}

} // namespace
