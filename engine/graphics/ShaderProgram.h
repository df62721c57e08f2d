#pragma once

#include "engine/core/LuaObject.h"
#include "engine/graphics/Shader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using ShaderPtr = std::shared_ptr<Shader>;

// One GL program with its attached shaders and its table of uniform locations. Script-visible;
// every GL call runs on the main thread, and its GL deletion is posted there.
class ShaderProgram : public LuaObject
{
public:
    // Uniforms the program knows by name, each with its entry in the location table.
    enum Uniform : int
    {
        TransformMatrixUniform = 0,
        ProjectionMatrixUniform,
        TextureMatrixUniform,
        ColorUniform,
        OpacityUniform,
        TimeUniform,
        Tex0Uniform,
        Tex1Uniform,
        Tex2Uniform,
        Tex3Uniform,
        ResolutionUniform,
        ItemIdUniform,
        OutfitIdUniform,
        MountIdUniform,
        MapCenterCoordUniform,
        MapGlobalCoordUniform,
        WalkOffsetUniform,
        MapZoomUniform,
    };
    static constexpr int MaxUniforms = 30;

    ShaderProgram();
    ~ShaderProgram() override;

    bool addShader(const ShaderPtr& shader);
    bool addShaderFromSourceCode(Shader::ShaderType type, const std::string& sourceCode);
    virtual bool link();
    bool bind();
    static void release();

    int getUniformLocation(int uniform) const { return m_uniformLocations[uniform]; }
    void bindUniformLocation(int uniform, const char* name);
    // Uniform values of the bound program; a uniform without a location is ignored by GL.
    void setUniformValue(int uniform, float value);
    void setUniformValue(int uniform, float x, float y);
    void bindAttributeLocation(int location, const char* name);
    std::string log() const;

    bool isLinked() const { return m_linked; }
    uint32_t getProgramId() const { return m_programId; }
    uint64_t getHash() const { return m_hash; }
    bool isCurrent() const { return m_currentProgram == m_programId; }
    static uint32_t getCurrentProgram() { return m_currentProgram; }

protected:
    bool m_linked = false;

private:
    uint32_t m_programId = 0;
    uint64_t m_hash = 0;
    std::vector<ShaderPtr> m_shaders;
    std::array<int, MaxUniforms> m_uniformLocations;

    static uint32_t m_currentProgram;
};
