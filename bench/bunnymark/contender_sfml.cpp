// SFML 2.5's way of drawing many sprites: one sf::VertexArray of sf::Quads
// (4 vertices a sprite) refilled each frame and drawn with one call.

#include "contender.h"

#include <SFML/Graphics.hpp>

#include <cstdio>
#include <memory>

namespace bunnymark {
namespace {

class SfmlQuadsContender final : public Contender {
public:
    const char* name() const override { return "SFML 2.5 vertex array"; }

    bool open() override {
        // Made here, in the contender's own process: SFML makes its shared
        // GL context with its first resource, and a forked child cannot use
        // a parent's X connection.
        sfml_ = std::make_unique<Objects>();
        sf::RenderWindow& window = sfml_->window;
        window.create(sf::VideoMode(window_width, window_height), "bunnymark (SFML)", sf::Style::Titlebar);
        if (!window.isOpen()) {
            std::fprintf(stderr, "bunnymark: SFML could not open its window\n");
            return false;
        }
        window.setVerticalSyncEnabled(false);
        window.setFramerateLimit(0);
        sf::Image image;
        image.create(sprite_size, sprite_size, bunny_pixels().data());
        if (!sfml_->texture.loadFromImage(image)) {
            std::fprintf(stderr, "bunnymark: SFML could not make the sprite texture\n");
            return false;
        }
        return true;
    }

    void draw_frame(const std::vector<Bunny>& bunnies) override {
        constexpr auto size = static_cast<float>(sprite_size);
        sf::VertexArray& quads = sfml_->quads;
        quads.resize(bunnies.size() * 4);
        for (std::size_t i = 0; i < bunnies.size(); ++i) {
            const Bunny& b = bunnies[i];
            sf::Vertex* quad = &quads[i * 4];
            quad[0] = sf::Vertex({b.x, b.y}, {0.0f, 0.0f});
            quad[1] = sf::Vertex({b.x + size, b.y}, {size, 0.0f});
            quad[2] = sf::Vertex({b.x + size, b.y + size}, {size, size});
            quad[3] = sf::Vertex({b.x, b.y + size}, {0.0f, size});
        }
        sfml_->window.clear(sf::Color::Black);
        sfml_->window.draw(quads, &sfml_->texture);
        sfml_->window.display();
    }

    void close() override { sfml_.reset(); }

private:
    struct Objects {
        sf::Texture texture; // before the window: released after it
        sf::RenderWindow window;
        sf::VertexArray quads{sf::Quads};
    };
    std::unique_ptr<Objects> sfml_;
};

} // namespace

std::unique_ptr<Contender> sfml_quads_contender() {
    return std::make_unique<SfmlQuadsContender>();
}

} // namespace bunnymark
