/*
 * Supplies the font tests with file paths, opened fonts, the font library's start and stop, and a
 * watch on SDL's allocations. The watch saves SDL's four memory functions in a shared record,
 * installs wrappers that note each requested size and forward the call, and puts the saved
 * functions back when it ends. A second watch inside the first would save the wrappers themselves,
 * which would then call each other without end.
 */
#include "font_test_support.h"

#include "core/error.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <atomic>

namespace ov_test {
namespace {

struct SdlAllocator {
    SDL_malloc_func malloc = nullptr;
    SDL_calloc_func calloc = nullptr;
    SDL_realloc_func realloc = nullptr;
    SDL_free_func free = nullptr;
};

SdlAllocator watched_allocator;
std::atomic<std::size_t> largest_allocation{0};

void note(std::size_t size) {
    std::size_t seen = largest_allocation.load();
    // A failed exchange reloads `seen`. If 300 is being noted over 100 and another thread stores
    // 400 first, the loop sees 400 and stops.
    while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {}
}

void* SDLCALL watched_malloc(std::size_t size) {
    note(size);
    return watched_allocator.malloc(size);
}

void* SDLCALL watched_calloc(std::size_t count, std::size_t size) {
    note(count * size);
    return watched_allocator.calloc(count, size);
}

void* SDLCALL watched_realloc(void* memory, std::size_t size) {
    note(size);
    return watched_allocator.realloc(memory, size);
}

void SDLCALL watched_free(void* memory) {
    watched_allocator.free(memory);
}

} // namespace

SdlAllocationWatch::SdlAllocationWatch() {
    SDL_GetMemoryFunctions(&watched_allocator.malloc, &watched_allocator.calloc, &watched_allocator.realloc,
                           &watched_allocator.free);
    largest_allocation = 0;
    SDL_SetMemoryFunctions(watched_malloc, watched_calloc, watched_realloc, watched_free);
}

SdlAllocationWatch::~SdlAllocationWatch() {
    SDL_SetMemoryFunctions(watched_allocator.malloc, watched_allocator.calloc, watched_allocator.realloc,
                           watched_allocator.free);
}

std::size_t SdlAllocationWatch::largest() const {
    return largest_allocation.load();
}

std::filesystem::path font_file(const char* name) {
    char* base = SDL_GetBasePath();
    std::filesystem::path dir = base != nullptr ? base : "";
    // The path has its own copy by now, and SDL leaves freeing the string to the caller.
    SDL_free(base);
    return dir / "assets" / "fonts" / name;
}

FontPtr open_test_font(const char* name, int size) {
    FontPtr font(ov::open_font(font_file(name).string(), size));
    // ASSERT macros need a function returning void, so callers check the pointer again themselves.
    EXPECT_NE(font, nullptr) << name << " at " << size << ": " << ov::last_error();
    return font;
}

void FontLibraryTest::SetUp() {
    ASSERT_EQ(TTF_Init(), 0) << SDL_GetError();
    ov::clear_error();
}

void FontLibraryTest::TearDown() {
    TTF_Quit();
}

} // namespace ov_test
