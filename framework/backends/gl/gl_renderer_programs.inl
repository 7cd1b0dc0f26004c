// GLRenderer: user GLSL programs, compute dispatch and uniform setters.
// Included by gl_renderer.cpp inside its anonymous namespace.

bool is_glsl(const ShaderSource& source) {
    return source.kind == ShaderSourceKind::GlslText;
}

constexpr const char* glsl_only_message = "OpenGL backend accepts GLSL shader sources only.";

void GLRenderer::use_program(GLuint program) {
    if (program != current_program) {
        flush_2d();
        current_program = program;
    }
    glUseProgram(program);
}

bool GLRenderer::create_shader(const ShaderSource& vertex, const ShaderSource& fragment, std::uint32_t& id,
                               std::string& error) {
    id = 0;
    if (!is_glsl(vertex) || !is_glsl(fragment)) {
        error = glsl_only_message;
        return false;
    }
    id = gl::build_program(vertex.text, fragment.text, error);
    return id != 0;
}

bool GLRenderer::create_compute_shader(const ShaderSource& source, std::uint32_t& id, std::string& error) {
    id = 0;
    if (!is_glsl(source)) {
        error = glsl_only_message;
        return false;
    }
    const GLuint shader = gl::compile_shader(GL_COMPUTE_SHADER, source.text, error);
    if (shader == 0) return false;
    id = gl::link_program(shader, 0, error);
    glDeleteShader(shader);
    return id != 0;
}

bool GLRenderer::create_shader_module(ShaderStage, const ShaderSource&, std::uint32_t&, std::string& error) {
    error = "OpenGL renderer uses linked GLSL programs rather than standalone SPIR-V modules.";
    return false;
}

void GLRenderer::destroy_shader(std::uint32_t id) {
    if (id == 0) return;
    if (id == current_program) {
        flush_2d();
        current_program = 0;
    }
    glDeleteProgram(id);
}

bool GLRenderer::use_shader(std::uint32_t id) {
    if (id == 0) return false;
    use_program(id);
    return true;
}

void GLRenderer::stop_shader() {
    flush_2d();
    current_program = 0;
    glUseProgram(0);
}

ComputeGroups compute_group_limits() {
    ComputeGroups limits{};
    for (GLuint axis = 0; axis < limits.size(); ++axis) {
        GLint limit = 0;
        glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, axis, &limit);
        limits[axis] = static_cast<std::uint32_t>(std::max(limit, 0));
    }
    return limits;
}

bool GLRenderer::dispatch_compute(std::uint32_t program, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    flush_2d();
    if (program == 0 || !compute_groups_fit({x, y, z}, compute_group_limits())) return false;
    gl::drain_errors();
    use_program(program);
    glDispatchCompute(x, y, z);
    // A program without a compute stage (or no program at all) dispatches
    // nothing, and GL says so only through its error flag.
    if (glGetError() != GL_NO_ERROR) {
        return fail("OpenGL refused the compute dispatch: program " + std::to_string(program) +
                    " is not a compute program");
    }
    return true;
}

template <typename Set>
bool GLRenderer::set_uniform(std::uint32_t program, const char* name, Set set) {
    if (program == 0 || name == nullptr) return false;
    use_program(program);
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) return false;
    set(location);
    return true;
}

bool GLRenderer::set_shader_int(std::uint32_t program, const char* name, std::int32_t value) {
    return set_uniform(program, name, [&](GLint location) { glUniform1i(location, value); });
}

bool GLRenderer::set_shader_float(std::uint32_t program, const char* name, float value) {
    return set_uniform(program, name, [&](GLint location) { glUniform1f(location, value); });
}

bool GLRenderer::set_shader_float2(std::uint32_t program, const char* name, float x, float y) {
    return set_uniform(program, name, [&](GLint location) { glUniform2f(location, x, y); });
}

bool GLRenderer::set_shader_int2(std::uint32_t program, const char* name, std::int32_t x, std::int32_t y) {
    return set_uniform(program, name, [&](GLint location) { glUniform2i(location, x, y); });
}

bool GLRenderer::set_shader_float3(std::uint32_t program, const char* name, float x, float y, float z) {
    return set_uniform(program, name, [&](GLint location) { glUniform3f(location, x, y, z); });
}

bool GLRenderer::set_shader_mat4(std::uint32_t program, const char* name, const float* values) {
    if (values == nullptr) return false;
    return set_uniform(program, name, [&](GLint location) { glUniformMatrix4fv(location, 1, GL_FALSE, values); });
}
