/*
 * Creates, configures and looks up named shader programs. The script-facing calls only copy their
 * arguments into events; building, linking and registering happen when the main dispatcher runs
 * them. Uniform setup and extra textures look the program up by name inside their own event, so
 * the creating event must have run before them or they do nothing.
 */
#include "engine/graphics/ShaderManager.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"

#include <mutex>

ShaderManager g_shaders;

void ShaderManager::createShader(const std::string& name, bool useFramebuffer)
{
    // The program is constructed inside the event, not here, because making a program object is a
    // GL call.
    g_mainDispatcher.addEvent(
        [this, name, useFramebuffer] { putShader(name, std::make_shared<PainterShaderProgram>(useFramebuffer)); });
}

void ShaderManager::createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer)
{
    // The path is resolved in the caller, before the event is queued, so the main thread receives
    // a finished path. Name and path are captured by value, as the caller's strings may be gone
    // when the event runs.
    const std::string path = g_resources.resolvePath(file);
    g_mainDispatcher.addEvent(
        [this, name, path, useFramebuffer] { buildProgram(name, path, {}, true, useFramebuffer); });
}

void ShaderManager::createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer)
{
    g_mainDispatcher.addEvent(
        [this, name, code, useFramebuffer] { buildProgram(name, {}, code, false, useFramebuffer); });
}

// Attaches the vertex stage, then the fragment stage, links, and registers last. A fragment stage
// that fails to load or compile, or a failed link, returns early, so the name stays free for a
// later attempt.
void ShaderManager::buildProgram(const std::string& name, const std::string& file, const std::string& code,
                                 bool fromFile, bool useFramebuffer)
{
    auto program = std::make_shared<PainterShaderProgram>(useFramebuffer);
    // Adds the extension when it is missing: "glow" becomes "glow.frag". Source given as code has
    // no path.
    const std::string path = fromFile ? ResourceManager::guessFilePath(file, "frag") : std::string();
    program->addShaderFromSourceCode(Shader::ShaderType::Vertex, PainterShaderProgram::texturedVertexShader());

    if (fromFile) {
        auto shader = std::make_shared<Shader>(Shader::ShaderType::Fragment);
        // Stays false when reading throws as well as when compiling fails, so both cases reach the
        // one exit below, after a line with the specific cause.
        bool compiled = false;
        try {
            compiled = shader->compileSourceCode(g_resources.readFileContents(path));
            if (!compiled)
                g_logger.error("failed to compile shader: {}", shader->log());
        } catch (const stdext::exception& e) {
            g_logger.error("unable to load shader source form file '{}': {}", path, e.what());
        }
        if (!compiled) {
            g_logger.error("unable to load fragment shader '{}' from source file '{}'", name, path);
            return;
        }
        program->addShader(shader);
    } else if (!program->addShaderFromSourceCode(Shader::ShaderType::Fragment, code)) {
        g_logger.error("unable to load fragment shader '{}'", name);
        return;
    }

    if (!program->link()) {
        if (fromFile)
            g_logger.error("unable to link shader '{}' from file '{}'", name, path);
        else
            g_logger.error("unable to link shader '{}'", name);
        return;
    }
    putShader(name, program);
}

void ShaderManager::locateUniforms(const std::string& name, std::initializer_list<std::pair<int, const char*>> uniforms)
{
    // Copied because the array behind an initializer_list does not outlive the call, while the
    // event runs later. Only the name pointers are copied, not their text, so callers must pass
    // string literals or other lasting strings.
    std::vector<std::pair<int, const char*>> list(uniforms);
    g_mainDispatcher.addEvent([this, name, list] {
        const PainterShaderProgramPtr program = getShader(name);
        if (!program)
            return;
        for (const auto& [uniform, uniformName] : list)
            program->bindUniformLocation(uniform, uniformName);
    });
}

void ShaderManager::setupMapShader(const std::string& name)
{
    // Each pair ties a slot, the index later given to setUniformValue, to the uniform's name in
    // the shader source.
    locateUniforms(name, {{ShaderProgram::MapCenterCoordUniform, "u_MapCenterCoord"},
                          {ShaderProgram::MapGlobalCoordUniform, "u_MapGlobalCoord"},
                          {ShaderProgram::WalkOffsetUniform, "u_WalkOffset"},
                          {ShaderProgram::MapZoomUniform, "u_MapZoom"}});
}

void ShaderManager::setupItemShader(const std::string& name)
{
    locateUniforms(name, {{ShaderProgram::ItemIdUniform, "u_ItemId"}});
}

void ShaderManager::setupOutfitShader(const std::string& name)
{
    locateUniforms(name, {{ShaderProgram::OutfitIdUniform, "u_OutfitId"}});
}

void ShaderManager::setupMountShader(const std::string& name)
{
    locateUniforms(name, {{ShaderProgram::MountIdUniform, "u_MountId"}});
}

void ShaderManager::addMultiTexture(const std::string& name, const std::string& file)
{
    const std::string path = g_resources.resolvePath(file);
    g_mainDispatcher.addEvent([this, name, path] {
        if (const PainterShaderProgramPtr program = getShader(name))
            program->addMultiTexture(path);
    });
}

PainterShaderProgramPtr ShaderManager::getShader(const std::string& name) const
{
    // Readers share the lock. The returned shared pointer keeps the program alive after the lock
    // is released, even if clear runs next.
    std::shared_lock lock(m_mutex);
    const auto it = m_shaders.find(name);
    return it != m_shaders.end() ? it->second : nullptr;
}

PainterShaderProgramPtr ShaderManager::getShaderById(uint8_t id) const
{
    std::shared_lock lock(m_mutex);
    // Ids start at 1, so id 3 reads element 2. Id 0 and ids past the end give null.
    return id > 0 && id <= m_shadersVector.size() ? m_shadersVector[id - 1] : nullptr;
}

void ShaderManager::putShader(const std::string& name, const PainterShaderProgramPtr& program)
{
    // One exclusive lock covers the name check, both insertions and the id, so map and vector stay
    // in step and no lookup sees a program before its id is set. The first program makes the size
    // 1 and gets id 1.
    std::unique_lock lock(m_mutex);
    if (m_shaders.contains(name))
        return;
    m_shaders.emplace(name, program);
    m_shadersVector.push_back(program);
    program->setId(static_cast<uint8_t>(m_shadersVector.size()));
}

void ShaderManager::clear()
{
    // Both containers are emptied together, and numbering starts again at 1. Programs still held
    // elsewhere keep their old ids.
    std::unique_lock lock(m_mutex);
    m_shaders.clear();
    m_shadersVector.clear();
}
