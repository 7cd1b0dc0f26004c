// GLRenderer: RGBA8 textures, block-compressed textures, texture arrays and
// their limits. Included by gl_renderer.cpp inside its anonymous namespace.

constexpr const char* anisotropic_extension = "GL_EXT_texture_filter_anisotropic";
constexpr const char* s3tc_extension = "GL_EXT_texture_compression_s3tc";
constexpr const char* bptc_extension = "GL_ARB_texture_compression_bptc";

constexpr GLenum bc1_internal_format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
constexpr GLenum bc3_internal_format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
constexpr GLenum bc7_internal_format = GL_COMPRESSED_RGBA_BPTC_UNORM;
constexpr std::uint64_t bc1_block_bytes = 8;
constexpr std::uint64_t bc3_bc7_block_bytes = 16;
constexpr int block_side = 4;

// Levels below level 0 in a full chain: floor(log2(max(width, height))).
int mip_levels_below(std::int32_t width, std::int32_t height) {
    return std::bit_width(static_cast<std::uint32_t>(std::max(width, height))) - 1;
}

std::int32_t level_extent(std::int32_t extent, int level) {
    return std::max(1, extent >> level);
}

// Sets the bound texture's anisotropy to min(driver maximum, requested) when
// the driver answers the maximum without an error and it is above 1. Expects
// no error pending.
void apply_anisotropy(GLenum target, float requested) {
    GLfloat maximum = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maximum);
    if (glGetError() == GL_NO_ERROR && maximum > 1.0f) {
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY, std::min(maximum, requested));
    }
}

bool GLRenderer::create_texture(const TextureDesc& desc, std::uint32_t& id) {
    id = 0;
    if (desc.width <= 0 || desc.height <= 0 || !std::isfinite(desc.anisotropy)) return false;
    gl::begin_allocation();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return false;

    const bool window_order = desc.filter == TextureFilter::Nearest && !desc.glyphs;
    bool allocated = false;
    {
        gl::ActiveUnitZero unit;
        gl::TextureBinding binding(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D);
        gl::UnboundBuffer unpack(GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING);
        glBindTexture(GL_TEXTURE_2D, texture);

        const bool linear = desc.filter == TextureFilter::Linear;
        const GLint min_filter = desc.mipmaps ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                                              : (linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (desc.anisotropy > 1.0f && SDL_GL_ExtensionSupported(anisotropic_extension)) {
            apply_anisotropy(GL_TEXTURE_2D, desc.anisotropy);
        }

        // Nearest-filtered textures are stored as the window is, blue first
        // (an unsized format laid out as its first, empty upload; see
        // gl_screen_target.cpp): llvmpipe draws their quads on its fast span
        // path, with about 40% less rasteriser time a sprite. Uploads and
        // read-backs stay RGBA; store_red_first gives image units the sized
        // RGBA8 they need. Linear ones and text stay red first: stored blue
        // first, filtered texels came out one off and text quads came out
        // empty on the offscreen screen (Mesa 22.3).
        const GLint internal_format = window_order ? GL_RGBA : GL_RGBA8;
        const GLenum upload_format = window_order ? GL_BGRA : GL_RGBA;
        const int levels = desc.mipmaps ? mip_levels_below(desc.width, desc.height) : 0;
        std::uint64_t bytes = 0;
        for (int level = 0; level <= levels; ++level) {
            const std::int32_t w = level_extent(desc.width, level);
            const std::int32_t h = level_extent(desc.height, level);
            glTexImage2D(GL_TEXTURE_2D, level, internal_format, w, h, 0, upload_format, GL_UNSIGNED_BYTE, nullptr);
            bytes += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * rgba_bytes;
        }
        allocated = gl::allocation_succeeded("texture", bytes);
    }
    if (!allocated) {
        glDeleteTextures(1, &texture);
        return false;
    }
    textures[texture] = {desc.width, desc.height};
    if (window_order) window_order_textures.insert(texture);
    if (desc.mipmaps) mipmapped_textures.insert(texture);
    plain_textures.insert(texture);
    id = texture;
    return true;
}

bool GLRenderer::upload_texture(std::uint32_t id, std::int32_t width, std::int32_t height, const std::uint8_t* rgba) {
    if (id == 0 || rgba == nullptr || width < 1 || height < 1) return false;
    const auto found = textures.find(id);
    if (found == textures.end() || width > found->second.width || height > found->second.height) return false;
    // Queued vertices and gathered meshes that sample this texture must see the old contents.
    flush_gathered_meshes();
    if (batch.uses_texture(id)) flush_2d();

    gl::ActiveUnitZero unit;
    gl::TextureBinding binding(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D);
    gl::UnboundBuffer unpack(GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING);
    gl::TightPixelStore store(false);
    glBindTexture(GL_TEXTURE_2D, id);
    if (render_target_textures.contains(id)) {
        // Top-down CPU rows go in bottom up, as rendering left them, so a
        // read, change and upload keeps the picture the right way up.
        std::vector<std::uint8_t> flipped(rgba, rgba + static_cast<std::size_t>(width) * height * rgba_bytes);
        flip_rows(flipped.data(), width, height);
        const GLint top_row = found->second.height - height;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top_row, width, height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    if (mipmapped_textures.contains(id)) glGenerateMipmap(GL_TEXTURE_2D);
    const bool whole = width == found->second.width && height == found->second.height;
    if (whole && plain_textures.contains(id) && !render_target_textures.contains(id) &&
        !mipmapped_textures.contains(id) && std::int64_t{width} * height <= max_coverage_texels &&
        std::max(width, height) <= TexelCoverage::max_side) {
        texel_coverage.insert_or_assign(id, TexelCoverage(rgba, width, height));
    } else {
        texel_coverage.erase(id);
    }
    // A render target's texel changes by rendering, which this record misses.
    const bool whole_texel = found->second.width == 1 && found->second.height == 1;
    if (whole_texel && !render_target_textures.contains(id) && is_flat_normal_texel(width, height, rgba)) {
        flat_normal_textures.insert(id);
    } else {
        flat_normal_textures.erase(id);
    }
    return true;
}

bool GLRenderer::supports_compressed_format(CompressedFormat format) const {
    return SDL_GL_ExtensionSupported(format == CompressedFormat::BC7 ? bptc_extension : s3tc_extension) == SDL_TRUE;
}

bool GLRenderer::create_texture_compressed(const CompressedTextureDesc& desc, const std::uint8_t* blocks,
                                           std::uint32_t& id) {
    id = 0;
    if (blocks == nullptr || desc.width <= 0 || desc.height <= 0 || desc.mip_count <= 0) return false;
    if (!supports_compressed_format(desc.format)) return false;
    const std::uint64_t block_bytes = desc.format == CompressedFormat::BC1 ? bc1_block_bytes : bc3_bc7_block_bytes;
    const GLenum internal_format = desc.format == CompressedFormat::BC1   ? bc1_internal_format
                                   : desc.format == CompressedFormat::BC3 ? bc3_internal_format
                                                                          : bc7_internal_format;
    gl::begin_allocation();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return false;

    GLenum error = GL_NO_ERROR;
    {
        gl::ActiveUnitZero unit;
        gl::TextureBinding binding(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D);
        gl::UnboundBuffer unpack(GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING);
        glBindTexture(GL_TEXTURE_2D, texture);

        const bool linear = desc.filter == TextureFilter::Linear;
        const bool single = desc.mip_count == 1;
        const GLint min_filter =
            linear ? (single ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR) : (single ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, desc.mip_count - 1);
        if (desc.anisotropy > 1.0f && SDL_GL_ExtensionSupported(anisotropic_extension)) {
            apply_anisotropy(GL_TEXTURE_2D, desc.anisotropy);
        }

        std::uint64_t offset = 0;
        for (int level = 0; level < desc.mip_count && error == GL_NO_ERROR; ++level) {
            const std::int32_t w = level_extent(desc.width, level);
            const std::int32_t h = level_extent(desc.height, level);
            const std::uint64_t size = static_cast<std::uint64_t>((w + block_side - 1) / block_side) *
                                       static_cast<std::uint64_t>((h + block_side - 1) / block_side) * block_bytes;
            if (size > static_cast<std::uint64_t>(std::numeric_limits<GLsizei>::max())) {
                error = GL_INVALID_VALUE;
                break;
            }
            glCompressedTexImage2D(GL_TEXTURE_2D, level, internal_format, w, h, 0, static_cast<GLsizei>(size),
                                   blocks + offset);
            offset += size;
        }
        if (error == GL_NO_ERROR && !gl::allocation_succeeded("compressed texture", offset)) error = GL_OUT_OF_MEMORY;
    }
    if (error != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return false;
    }
    textures[texture] = {desc.width, desc.height};
    id = texture;
    return true;
}

bool GLRenderer::download_texture(std::uint32_t id, std::int32_t width, std::int32_t height, std::uint8_t* out) {
    if (id == 0 || out == nullptr || width <= 0 || height <= 0) return false;
    const auto found = textures.find(id);
    if (found == textures.end() || width != found->second.width || height != found->second.height) return false;
    flush_2d();

    gl::ActiveUnitZero unit;
    gl::TextureBinding binding(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D);
    gl::UnboundBuffer pack(GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING);
    gl::TightPixelStore store(true);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out);
    return true;
}

void GLRenderer::store_red_first(std::uint32_t id) {
    const auto found = textures.find(id);
    if (found == textures.end()) return;
    gl::ActiveUnitZero unit;
    gl::TextureBinding binding(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D);
    gl::UnboundBuffer pack(GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING);
    gl::UnboundBuffer unpack(GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING);
    gl::TightPixelStore pack_store(true);
    gl::TightPixelStore unpack_store(false);
    glBindTexture(GL_TEXTURE_2D, id);
    const auto [width, height] = found->second;
    const int levels = mipmapped_textures.contains(id) ? mip_levels_below(width, height) : 0;
    std::vector<std::uint8_t> texels;
    std::uint64_t bytes = 0;
    gl::begin_allocation();
    for (int level = 0; level <= levels; ++level) {
        const std::int32_t w = level_extent(width, level);
        const std::int32_t h = level_extent(height, level);
        texels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * rgba_bytes);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        bytes += texels.size();
    }
    // The binding that asked for the move cannot fail, so a refused store is
    // told through the last error.
    gl::allocation_succeeded("texture", bytes);
}

void GLRenderer::destroy_texture(std::uint32_t id) {
    if (id == 0) return;
    flush_gathered_meshes();
    if (batch.uses_texture(id)) flush_2d();
    glDeleteTextures(1, &id);
    forget_texture(id);
}

void GLRenderer::forget_texture(std::uint32_t id) {
    textures.erase(id);
    mipmapped_textures.erase(id);
    render_target_textures.erase(id);
    flat_normal_textures.erase(id);
    plain_textures.erase(id);
    window_order_textures.erase(id);
    texel_coverage.erase(id);
}

std::int32_t GLRenderer::max_texture_array_layers() const {
    return std::min(get_integer(GL_MAX_ARRAY_TEXTURE_LAYERS), max_array_layers);
}

std::int32_t GLRenderer::max_texture_size() const {
    const GLint size = get_integer(GL_MAX_TEXTURE_SIZE);
    return size > 0 ? size : default_max_texture_size;
}

bool GLRenderer::create_texture_array(const TextureArrayDesc& desc, const std::uint8_t* rgba, std::uint32_t& id) {
    id = 0;
    if (rgba == nullptr || desc.width <= 0 || desc.height <= 0 || desc.layers <= 0 || desc.mip_count <= 0) {
        return false;
    }
    if (desc.layers > max_texture_array_layers() || desc.width > get_integer(GL_MAX_TEXTURE_SIZE) ||
        desc.height > get_integer(GL_MAX_TEXTURE_SIZE)) {
        return false;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return false;

    bool allocated = false;
    {
        gl::ActiveUnitZero unit;
        gl::TextureBinding binding(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY);
        gl::UnboundBuffer unpack(GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING);
        gl::UnpackAlignmentOne alignment;
        gl::begin_allocation();

        glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, desc.mip_count - 1);

        std::uint64_t offset = 0;
        for (int level = 0; level < desc.mip_count; ++level) {
            const std::int32_t w = level_extent(desc.width, level);
            const std::int32_t h = level_extent(desc.height, level);
            glTexImage3D(GL_TEXTURE_2D_ARRAY, level, GL_RGBA8, w, h, desc.layers, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         rgba + offset);
            offset += static_cast<std::uint64_t>(desc.layers) * static_cast<std::uint64_t>(w) *
                      static_cast<std::uint64_t>(h) * rgba_bytes;
        }
        allocated = gl::allocation_succeeded("texture-array", offset);
        if (allocated) {
            apply_anisotropy(GL_TEXTURE_2D_ARRAY, array_anisotropy);
            gl::drain_errors();
        }
    }
    if (!allocated) {
        glDeleteTextures(1, &texture);
        return false;
    }
    id = texture;
    return true;
}

void GLRenderer::destroy_texture_array(std::uint32_t id) {
    if (id != 0) glDeleteTextures(1, &id);
}
