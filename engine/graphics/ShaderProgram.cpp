/*
 * Wraps a GL program object through attaching, linking, binding and setting uniforms. All programs
 * share m_currentProgram, which remembers the bound id so that bind and release can skip needless
 * GL calls; it holds true only while programs are switched through this class. Uniform setters
 * write to the program in use, so bind comes first.
 */
#include "engine/graphics/ShaderProgram.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/graphics/Graphics.h"

#include <GL/glew.h>

uint32_t ShaderProgram::m_currentProgram = 0;

ShaderProgram::ShaderProgram()
{
    // GL ignores writes to location -1, so setting a uniform that was never located has no effect.
    m_uniformLocations.fill(-1);
    m_programId = glCreateProgram();
    if (!m_programId)
        g_logger.fatal("Unable to create GL shader program");
}

ShaderProgram::~ShaderProgram()
{
    if (!m_programId || !g_graphics.isInitialized())
        return;
    g_mainDispatcher.addEvent([id = m_programId] {
        // GL may hand out a deleted id again; without this reset, bind would take a new program
        // with that id for the current one and skip glUseProgram.
        if (m_currentProgram == id)
            m_currentProgram = 0;
        glDeleteProgram(id);
    });
}

bool ShaderProgram::addShader(const ShaderPtr& shader)
{
    glAttachShader(m_programId, shader->getShaderId());
    // A new stage makes the earlier link outdated, so the next link or bind links again.
    m_linked = false;
    m_shaders.push_back(shader);
    // Computed from the program id alone, so attaching a second shader gives the same hash.
    const uint64_t h = uint64_t(m_programId) * 0xff51afd7ed558ccdull;
    m_hash = h ^ (h >> 33);
    return true;
}

bool ShaderProgram::addShaderFromSourceCode(Shader::ShaderType type, const std::string& sourceCode)
{
    auto shader = std::make_shared<Shader>(type);
    if (!shader->compileSourceCode(sourceCode)) {
        g_logger.error("failed to compile shader: {}", shader->log());
        return false;
    }
    return addShader(shader);
}

bool ShaderProgram::link()
{
    if (m_linked)
        return true;
    glLinkProgram(m_programId);
    GLint status = GL_FALSE;
    glGetProgramiv(m_programId, GL_LINK_STATUS, &status);
    m_linked = status == GL_TRUE;
    if (!m_linked)
        g_logger.traceWarning(log());
    return m_linked;
}

bool ShaderProgram::bind()
{
    if (isCurrent())
        return true;
    // Links on first use if needed. On failure the previously bound program stays current.
    if (!m_linked && !link())
        return false;
    glUseProgram(m_programId);
    m_currentProgram = m_programId;
    return true;
}

void ShaderProgram::release()
{
    if (m_currentProgram == 0)
        return;
    glUseProgram(0);
    m_currentProgram = 0;
}

void ShaderProgram::bindUniformLocation(int uniform, const char* name)
{
    // The program must be linked by now, as GL assigns locations at link time. A name it does not
    // find gives -1.
    m_uniformLocations[uniform] = glGetUniformLocation(m_programId, name);
}

void ShaderProgram::setUniformValue(int uniform, float value)
{
    glUniform1f(m_uniformLocations[uniform], value);
}

void ShaderProgram::setUniformValue(int uniform, float x, float y)
{
    glUniform2f(m_uniformLocations[uniform], x, y);
}

void ShaderProgram::bindAttributeLocation(int location, const char* name)
{
    // GL applies this at the next link, and link returns early once linked, so call it before
    // linking.
    glBindAttribLocation(m_programId, GLuint(location), name);
}

std::string ShaderProgram::log() const
{
    GLint length = 0;
    glGetProgramiv(m_programId, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
        return {};
    std::string text(size_t(length), '\0');
    glGetProgramInfoLog(m_programId, length, nullptr, text.data());
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}
