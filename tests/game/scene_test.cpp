// The game's scene: voxel figures, lights, debris lists and glow alphas as
// plain values, and the draws one frame submits, counted on real OpenGL.
#define VORTALLION_NO_MAIN
#include "game/vortallion.cpp"

#include "core/error.h"

#include <SDL_events.h>
#include <gtest/gtest.h>

namespace {

// Tests the game's scene in two ways. The plain tests call the scene builders on hand-made poses
// and games and compare the cubes, lights and alphas they return, with no display opened. The
// SceneDrawTest cases render a frame on OpenGL and compare the frame counters with sums built from
// the figure sizes the plain tests establish. They share one Renderer for the whole suite, while
// each test gets its own Game, reseeded so that the wave is the same. ship_figure supplies the
// first test with the ship's cubes, one list per ship colour, for either facing.
std::vector<InstanceList> ship_figure(float mirror) {
    FigurePose pose;
    pose.mirror = mirror;
    pose.cell = 0.576f;
    pose.cube = {0.54144f, 0.54144f, 3.2f};
    std::vector<InstanceList> lists(ship_colours.size());
    add_figure(ship_shape, ship_palette, pose, lists);
    return lists;
}

// The counts add up to 41 cubes, the number the blinking test later expects the visible ship to
// add to a frame.
TEST(SceneTest, ShipFigureByPaletteAndMirroredWhenFacingLeft) {
    const std::vector<InstanceList> right = ship_figure(1.0f);
    const std::vector<InstanceList> left = ship_figure(-1.0f);
    const std::size_t expected[] = {25, 7, 2, 1, 2, 2, 2}; // G M B O R W N
    for (std::size_t k = 0; k < right.size(); ++k) {
        ASSERT_EQ(right[k].size(), expected[k]) << ship_palette[k];
        ASSERT_EQ(left[k].size(), expected[k]);
        for (std::size_t i = 0; i < right[k].size(); ++i) {
            // Compared index by index, so mirroring must keep the order of the cubes in each list
            // as well as negate their x.
            EXPECT_FLOAT_EQ(left[k][i].model[3][0], -right[k][i].model[3][0]);
            EXPECT_FLOAT_EQ(left[k][i].model[3][1], right[k][i].model[3][1]);
            // A cube's palette letter is told by the list it sits in; the colour stored in the
            // instance itself stays white.
            EXPECT_EQ(right[k][i].colour, white);
        }
    }
    // The nose (the rightmost column) is 7 cells right of the centre.
    EXPECT_FLOAT_EQ(right[6].front().model[3][0], 7.0f * 0.576f);
}

TEST(SceneTest, FiguresAreCentredAndTurnAboutTheVerticalAxis) {
    FigurePose pose;
    pose.cell = 0.48f;
    pose.centre = {10.0f, 20.0f};
    pose.cube = {0.4512f, 0.4512f, 3.0f};
    std::vector<InstanceList> cubes(1);
    add_figure(human_shape, plain_palette, pose, cubes);
    ASSERT_EQ(cubes[0].size(), 9u);
    // The bounds start inverted, so the first cube replaces all four of them.
    float low_x = 1e9f, high_x = -1e9f, low_y = 1e9f, high_y = -1e9f;
    for (const ov::InstanceData3D& cube : cubes[0]) {
        low_x = std::min(low_x, cube.model[3][0]);
        high_x = std::max(high_x, cube.model[3][0]);
        low_y = std::min(low_y, cube.model[3][1]);
        high_y = std::max(high_y, cube.model[3][1]);
    }
    // The lowest and highest cube centres add up to twice the pose's centre: 2 * 10 across and 2 *
    // 20 up.
    EXPECT_FLOAT_EQ(low_x + high_x, 20.0f);
    EXPECT_FLOAT_EQ(low_y + high_y, 40.0f);
    // Four cells between the outermost cube centres means five columns, 1.92 units from first to
    // last.
    EXPECT_FLOAT_EQ(high_x - low_x, 4.0f * 0.48f);

    // A quarter turn moves the columns into depth and turns each cube with them.
    pose.yaw = glm::half_pi<float>();
    // Only the yaw differs from the first pose, so turned[0][i] is the same cube as cubes[0][i].
    std::vector<InstanceList> turned(1);
    add_figure(human_shape, plain_palette, pose, turned);
    for (std::size_t i = 0; i < turned[0].size(); ++i) {
        const glm::mat4& m = turned[0][i].model;
        EXPECT_NEAR(m[3][0], 10.0f, 1e-4f);
        // An offset along x becomes the opposite offset in depth: the cube at x = 10.96 ends up at
        // z = -0.96.
        EXPECT_NEAR(m[3][2], -(cubes[0][i].model[3][0] - 10.0f), 1e-4f);
        EXPECT_NEAR(m[2][0], 3.0f, 1e-4f); // the cube's long side now points along +x
    }

    // These two sizes are the 38 and 36 cubes per enemy in the instance sums of the draw tests
    // below.
    std::vector<InstanceList> bombers(1);
    std::vector<InstanceList> fighters(1);
    add_figure(bomber_shape, plain_palette, pose, bombers);
    add_figure(fighter_shape, plain_palette, pose, fighters);
    EXPECT_EQ(bombers[0].size(), 38u);
    EXPECT_EQ(fighters[0].size(), 36u);
}

TEST(SceneTest, ShotsLightTheSceneFirstAndAtMostSixteen) {
    Game game;
    Shot shot;
    shot.x = 119.0f;
    shot.y = 30.0f;
    game.ship_x = -119.0f;
    // Twenty shots exceed the sixteen lights on their own, so the explosion's glows find no place
    // left.
    game.shots.assign(20, shot);
    explosion(game, 0.0f, 40.0f, ship_colour, 5.0f);
    std::vector<ov::LocalLight3D> lights = scene_lights(game);
    ASSERT_EQ(lights.size(), 16u);
    // The world wraps every 240 units, so a shot at 119 seen from a ship at -119 is placed at 119
    // - 240 = -121.
    EXPECT_FLOAT_EQ(lights[0].position.x, -121.0f); // 2 units left of the ship, not 238 right
    EXPECT_FLOAT_EQ(lights[0].position.z, 6.0f);
    EXPECT_FLOAT_EQ(lights[0].intensity, 2.2f);
    EXPECT_FLOAT_EQ(lights[0].range, 18.0f);
    EXPECT_FLOAT_EQ(lights[0].outer_degrees, 0.0f);
    EXPECT_FALSE(lights[0].casts_shadow);
    // The last light still has the green of a player's shot, 230 / 255, which shows that shots
    // took all sixteen places.
    EXPECT_NEAR(lights[15].colour.g, 0.9019608f, 1e-6f);

    // With two shots, the flash and the burst of the explosion light it too;
    // its small sparks do not.
    game.shots.resize(2);
    game.shots[1].hostile = true;
    game.glows[0].age = 0.25f;
    lights = scene_lights(game);
    // Two shots come first, then the flash at index 2 and the burst at index 3.
    ASSERT_EQ(lights.size(), 4u);
    // A hostile shot has its own colour, with red at 255 and green at 20 of 255.
    EXPECT_NEAR(lights[1].colour.r, 1.0f, 1e-6f);
    EXPECT_NEAR(lights[1].colour.g, 0.07843138f, 1e-6f);
    EXPECT_FLOAT_EQ(lights[2].position.z, 5.5f);
    EXPECT_FLOAT_EQ(lights[2].range, 28.0f);
    EXPECT_FLOAT_EQ(lights[2].intensity, 1.5f); // half its life gone
    EXPECT_EQ(lights[3].colour, colour_vec(colours[ship_colour]));
}

TEST(SceneTest, DebrisGoesToTheListOfItsTagAndBesideTheShip) {
    Game game;
    game.ship_x = -119.0f;
    // Tags 0 and 2 name their own lists; 7 and -1 name none and both fall into the last list,
    // index 5, instead of indexing outside the vector.
    for (const std::int32_t tag : {0, 2, 7, -1}) {
        ov::RigidBox3D box;
        box.position = glm::vec3(119.0f, 5.0f, 0.0f);
        box.user_tag = tag;
        game.debris.boxes.push_back(box);
    }
    const std::vector<InstanceList> lists = debris_lists(game);
    ASSERT_EQ(lists.size(), 6u);
    EXPECT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[2].size(), 1u);
    EXPECT_EQ(lists[5].size(), 2u);
    // Debris is shifted by the same wrap as the lights, while its height stays as it was.
    EXPECT_FLOAT_EQ(lists[0][0].model[3][0], -121.0f);
    EXPECT_FLOAT_EQ(lists[0][0].model[3][1], 5.0f);
}

TEST(SceneTest, GlowAlphaBytes) {
    // Values outside 0 to 1 are clamped, and the product is cut off rather than rounded: 0.45 *
    // 255 = 114.75 gives 114.
    const std::pair<float, int> cases[] = {{1.2f, 255}, {1.0f, 255}, {-0.1f, 0}, {0.0f, 0}, {0.45f, 114}};
    for (const auto& [alpha, byte] : cases) {
        EXPECT_EQ(glow_alpha(alpha), byte) << alpha;
    }
}

// One frame on OpenGL, counted by the frame statistics' counters.
class SceneDrawTest : public ::testing::Test {
protected:
    // Runs once for the suite. The backend is chosen before the mode is set, and the scene is
    // created only once the display is open.
    static void SetUpTestSuite() {
        ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
        ASSERT_TRUE(ov::set_gfx_mode(1, screen_w, screen_h, 0, 0)) << ov::last_error();
        renderer_ = new Renderer;
        ASSERT_TRUE(create_scene(*renderer_)) << ov::last_error();
        place_stars(*renderer_);
    }

    static void TearDownTestSuite() {
        // The pointer is still null when the display could not be opened, as the assertions above
        // leave the set-up before the Renderer is made.
        if (renderer_ != nullptr) {
            destroy_scene(*renderer_);
            delete renderer_;
            renderer_ = nullptr;
        }
        ov::shutdown();
    }

    void SetUp() override {
        // Seeding before prepare_rules makes each test start from the same random numbers, and so
        // from the same wave of 3 bombers and 5 fighters.
        std::srand(random_seed);
        prepare_rules(game);
    }

    // Returns what render_world alone submitted: the counters are zeroed before it and copied
    // straight after, so the bloom, the HUD and the presenting are left out. Passing false skips
    // those later stages.
    ov::detail::FrameCounters draw(bool with_frame = true) {
        ov::detail::frame_counters() = {};
        ov::clear_to_colour(ov::screen, ov::Colour(0, 0, 0, 255));
        EXPECT_TRUE(render_world(*renderer_, game));
        const ov::detail::FrameCounters counted = ov::detail::frame_counters();
        if (with_frame) {
            renderer_->bloom.apply(ov::surface_3d_bitmap(renderer_->surface), 0, 0, screen_w, screen_h);
            draw_hud(game);
            ov::show_video_bitmap();
            ov::end_frame();
        }
        return counted;
    }

    static Renderer* renderer_;
    Game game;
};

Renderer* SceneDrawTest::renderer_ = nullptr;

// The sums give 270 mesh draws, 21 instanced draws and 444 instances, the base figures the next
// two tests add to.
TEST_F(SceneDrawTest, TitleScreenDrawsTheWaveWithoutTheShip) {
    const ov::detail::FrameCounters counted = draw();
    // 240 stars, 2 horizon glows, 2 glows per enemy, 1 per person.
    EXPECT_EQ(counted.mesh_draws, 240u + 2u + 8u * 2u + 12u);
    EXPECT_EQ(counted.blended_draws, counted.mesh_draws);
    // The grid, one per enemy, one per person.
    EXPECT_EQ(counted.instanced_draws, 1u + 8u + 12u);
    // The grid has 42 instances; bombers, fighters and people add 114, 180 and 108.
    EXPECT_EQ(counted.instances, 42u + 3u * 38u + 5u * 36u + 12u * 9u);
    EXPECT_TRUE(ov::get_local_lights_3d().empty());
}

TEST_F(SceneDrawTest, ShipBlinksWhileInvulnerable) {
    new_game(game);
    game.time = 0.5f / 12.0f; // an even twelfth of a second: shown
    const ov::detail::FrameCounters shown = draw(false);
    EXPECT_EQ(shown.instanced_draws, 21u + 7u); // one draw per ship colour
    EXPECT_EQ(shown.instances, 444u + 41u);
    // The visible ship brings three mesh draws besides its cubes; they vanish with it in the
    // hidden frame.
    EXPECT_EQ(shown.mesh_draws, 270u + 3u);
    game.time = 1.5f / 12.0f;
    const ov::detail::FrameCounters hidden = draw(false);
    EXPECT_EQ(hidden.instanced_draws, 21u);
    EXPECT_EQ(hidden.mesh_draws, 270u);
    // The time still lies in an odd twelfth, so the ship returns only because the blinking has
    // ended.
    game.invulnerability = 0.0f;
    EXPECT_EQ(draw().instanced_draws, 28u);
}

TEST_F(SceneDrawTest, EffectsAddTheirDraws) {
    new_game(game);
    game.invulnerability = 0.0f;
    kill_player(game); // 28 debris boxes and 14 glows; the ship is not drawn while dying
    Shot shot;
    shot.life = 1.0f;
    game.shots = {shot, shot};
    game.bomb_flash = 0.4f;
    const ov::detail::FrameCounters counted = draw();
    // Each shot takes three mesh draws, the explosion one per glow and the bomb flash one: 291 in
    // all.
    EXPECT_EQ(counted.mesh_draws, 270u + 2u * 3u + 14u + 1u);
    EXPECT_EQ(counted.instanced_draws, 21u + 1u); // the debris in the ship's colour
    EXPECT_EQ(counted.instances, 444u + 28u);
    // Two shots, plus the flash and the burst of the ship's explosion.
    EXPECT_EQ(ov::get_local_lights_3d().size(), 2u + 2u);
}

// The zeroed event reads as a first press, not a key repeat. SDL copies it into its queue, so the
// local may go out of scope before pump_events reads it.
void push_key(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

TEST_F(SceneDrawTest, KeysStartAGameOnlyFromTheTitleOrGameOverAndEscapeQuits) {
    pump_events(game); // whatever the window sent so far
    push_key(SDLK_SPACE);
    EXPECT_TRUE(pump_events(game));
    EXPECT_EQ(game.phase, Phase::Playing);
    EXPECT_EQ(game.wave, 1);

    // A score no new game starts with, so a restart would show as a change.
    game.score = 700;
    push_key(SDLK_RETURN);
    push_key(SDLK_SPACE);
    EXPECT_TRUE(pump_events(game));
    EXPECT_EQ(game.score, 700); // no restart while playing

    game.phase = Phase::GameOver;
    // Space starts a game from the title but not after a game over, where Enter is needed.
    push_key(SDLK_SPACE);
    EXPECT_TRUE(pump_events(game));
    EXPECT_EQ(game.phase, Phase::GameOver);
    push_key(SDLK_KP_ENTER);
    EXPECT_TRUE(pump_events(game));
    EXPECT_EQ(game.phase, Phase::Playing);
    EXPECT_EQ(game.score, 0);

    push_key(SDLK_ESCAPE);
    // A false result tells the caller to stop; Escape and the window's quit event both give it.
    EXPECT_FALSE(pump_events(game));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(pump_events(game));
}

} // namespace
