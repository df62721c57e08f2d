#pragma once

#include <cstdint>
#include <string>

// One compiled GL shader object of one stage. Made and compiled on the main thread; held by the
// programs it is attached to; its GL deletion is posted to the main thread.
class Shader
{
public:
    enum class ShaderType : uint32_t
    {
        Vertex = 0x8B31,   // GL_VERTEX_SHADER
        Fragment = 0x8B30, // GL_FRAGMENT_SHADER
    };

    explicit Shader(ShaderType type);
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    ~Shader();

    bool compileSourceCode(const std::string& sourceCode);
    std::string log() const;

    uint32_t getShaderId() const { return m_shaderId; }
    ShaderType getShaderType() const { return m_shaderType; }

private:
    uint32_t m_shaderId = 0;
    ShaderType m_shaderType;
};
