// The framework's two sprite paths on its OpenGL back end.

#include "contender.h"

#include "core/display.h"
#include "core/error.h"
#include "core/system.h"
#include "draw2d/bitmap.h"
#include "draw2d/sprite.h"
#include "draw2d/sprite_batch.h"
#include "gl_display.h"

#include <cstdio>

namespace bunnymark {
namespace {

// Holds the window, the sprite and the frame around the sprites, leaving draw_sprites to the
// derived class, so both framework paths are timed with the same clear, present and end-of-frame
// work.
class FrameworkContender : public Contender {
public:
    bool open() override {
        if (!ov_bench::open_gl_display(window_width, window_height, "bunnymark: framework display")) return false;
        ov::set_fps(0);
        sprite_ = ov::create_bitmap(sprite_size, sprite_size);
        if (!sprite_) {
            std::fprintf(stderr, "bunnymark: framework sprite: %s\n", ov::last_error().c_str());
            return false;
        }
        sprite_->pixels = bunny_pixels();
        // The pixels were assigned directly to the bitmap, so the flag is raised by hand before
        // the upload.
        sprite_->cpu_newer = true;
        if (!ov::upload_bitmap(sprite_)) {
            std::fprintf(stderr, "bunnymark: framework sprite: %s\n", ov::last_error().c_str());
            return false;
        }
        return true;
    }

    void draw_frame(const std::vector<Bunny>& bunnies) override {
        ov::clear_to_colour(0, 0, 0, 255);
        draw_sprites(bunnies);
        ov::show_video_bitmap();
        ov::end_frame();
    }

    void close() override {
        // The sprite goes while the display it was uploaded to is still open.
        ov::destroy_bitmap(sprite_);
        sprite_ = nullptr;
        ov::display_shutdown();
    }

protected:
    virtual void draw_sprites(const std::vector<Bunny>& bunnies) = 0;
    ov::Bitmap* sprite_ = nullptr;
};

class SpriteContender final : public FrameworkContender {
public:
    const char* name() const override { return "draw_sprite"; }

private:
    void draw_sprites(const std::vector<Bunny>& bunnies) override {
        for (const Bunny& bunny : bunnies) ov::draw_sprite(sprite_, bunny.x, bunny.y);
    }
};

class BatchContender final : public FrameworkContender {
public:
    const char* name() const override { return "draw_sprite_batch"; }

private:
    // Kept between frames, as a game would keep its list.
    std::vector<ov::SpriteInstance> instances_;

    void draw_sprites(const std::vector<Bunny>& bunnies) override {
        // Scene positions are top-left corners and batch positions are sprite centres, so half a
        // sprite is added: with a sprite_size of 32, a bunny at x = 100 becomes an instance at x =
        // 116. Without it the two framework paths would draw different pictures.
        constexpr float half = sprite_size / 2.0f;
        // The vector keeps its capacity, so frames with an unchanged sprite count allocate nothing
        // here. The loop writes only x and y and leaves the other instance fields alone.
        instances_.resize(bunnies.size());
        for (std::size_t i = 0; i < bunnies.size(); ++i) {
            instances_[i].x = bunnies[i].x + half;
            instances_[i].y = bunnies[i].y + half;
        }
        ov::draw_sprite_batch(sprite_, instances_);
    }
};

} // namespace

std::unique_ptr<Contender> framework_sprite_contender() {
    return std::make_unique<SpriteContender>();
}

std::unique_ptr<Contender> framework_batch_contender() {
    return std::make_unique<BatchContender>();
}

} // namespace bunnymark
