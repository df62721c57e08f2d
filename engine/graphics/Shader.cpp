/*
 * Wraps one GL shader object: created in the constructor, compiled from source, and deleted
 * through the main dispatcher. After a failed compile, log returns the driver's message.
 */
#include "engine/graphics/Shader.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/graphics/Graphics.h"

#include <GL/glew.h>

Shader::Shader(ShaderType type) : m_shaderType(type)
{
    m_shaderId = glCreateShader(static_cast<GLenum>(type));
    if (!m_shaderId)
        g_logger.fatal("Unable to create GL shader");
}

Shader::~Shader()
{
    // The event copies the id because this object is gone by the time it runs.
    if (!m_shaderId || !g_graphics.isInitialized())
        return;
    g_mainDispatcher.addEvent([id = m_shaderId] { glDeleteShader(id); });
}

bool Shader::compileSourceCode(const std::string& sourceCode)
{
    // The precision qualifiers of embedded-GL sources become empty words on desktop GL.
    const std::string code = "#define lowp\n#define mediump\n#define highp\n" + sourceCode;
    const char* text = code.c_str();
    glShaderSource(m_shaderId, 1, &text, nullptr);
    glCompileShader(m_shaderId);
    GLint status = GL_FALSE;
    glGetShaderiv(m_shaderId, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

std::string Shader::log() const
{
    GLint length = 0;
    glGetShaderiv(m_shaderId, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating zero in the length, so 1 means an empty log.
    if (length <= 1)
        return {};
    std::string text(size_t(length), '\0');
    glGetShaderInfoLog(m_shaderId, length, nullptr, text.data());
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}
