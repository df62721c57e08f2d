#pragma once

#include "engine/core/Color.h"
#include "engine/core/Matrix.h"
#include "engine/core/Size.h"
#include "engine/graphics/ShaderProgram.h"
#include "engine/graphics/declarations.h"

#include <string>
#include <vector>

// A program with the painter's attributes and uniforms: it caches the uniform values it last
// uploaded, so the painter uploads only what changed, and binds up to three extra textures. Owned
// by the painter (built-in programs) or the shader registry (module effects); main thread.
class PainterShaderProgram : public ShaderProgram
{
public:
    static constexpr size_t MaxMultiTextures = 3;
    static constexpr std::string_view multiTextureLimitError = "cannot add more multi textures to shader, the max is 3";

    explicit PainterShaderProgram(bool useFramebuffer = false);

    bool link() override;
    virtual void setupUniforms();

    void setTransformMatrix(const Matrix3& matrix);
    void setProjectionMatrix(const Matrix3& matrix);
    void setTextureMatrix(const Matrix3* matrix);
    void setColor(const Color& color);
    void setOpacity(float opacity);
    void setResolution(const Size& resolution);
    void updateTime();
    // Binds the extra textures to units 1 to 3 and leaves unit 0 active.
    void bindMultiTextures() const;

    void addMultiTexture(const std::string& file);
    const std::vector<TexturePtr>& getMultiTextures() const { return m_multiTextures; }

    bool useFramebuffer() const { return m_useFramebuffer; }
    uint8_t getId() const { return m_id; }
    void setId(uint8_t id) { m_id = id; }

    // The GLSL stages of the built-in programs; module fragment shaders pair with the textured
    // vertex stage.
    static std::string texturedVertexShader();
    static std::string untexturedVertexShader();
    static std::string texturedFragmentShader();
    static std::string solidColorFragmentShader();
    static std::string replaceColorFragmentShader();
    static std::string lineVertexShader();
    static std::string lineFragmentShader();

private:
    bool m_useFramebuffer;
    uint8_t m_id = 0;
    float m_startTime;
    float m_opacity = 1.0f;
    float m_time = 0.0f;
    Color m_color = Color::white;
    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    const Matrix3* m_textureMatrix = nullptr;
    Size m_resolution{-1, -1};
    std::vector<TexturePtr> m_multiTextures;
};

using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
