#pragma once

#include "engine/core/Color.h"
#include "engine/core/Matrix.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/graphics/declarations.h"

#include <cstdint>
#include <memory>
#include <vector>

// The one object that issues drawing calls to OpenGL (g_painter). It mirrors the GL-side state
// (matrices, colour, opacity, composition mode, blend equation, scissor, bound texture, program)
// and touches GL only when a value really changes; uniforms reach each program lazily at the
// next draw. Made by the graphics set-up and used on the main thread only.
class Painter
{
public:
    Painter();
    ~Painter();

    // Applies the whole state to GL once (after set-up).
    void resetGlState();
    void resetState();

    void setResolution(const Size& resolution, const Matrix3& projection = Matrix3());
    void setClipRect(const Rect& clipRect);
    void setColor(const Color& color) { m_color = color; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    void setCompositionMode(CompositionMode mode);
    void setBlendEquation(uint32_t equation);
    void setShaderProgram(PainterShaderProgram* program) { m_shaderProgram = program; }
    void setTransformMatrix(const Matrix3& matrix);
    void setAlphaWriting(bool enable);
    void setTexture(uint32_t textureId, uint16_t matrixId);
    void setTexture(const Texture* texture);
    void updateGlCompositionMode() const;
    // Called after GL code outside the painter bound a texture (uploads, parameter changes): the
    // next setTexture binds again instead of trusting its record.
    static void forgetBoundTexture();

    void drawCoords(const CoordsBuffer& coords, DrawMode mode = DrawMode::Triangles);
    void drawLine(const std::vector<float>& points, int count, int width = 1);

    // Clears the whole target, or the clip rectangle when one is set, to `color`.
    void clear(const Color& color);

    const Size& getResolution() const { return m_resolution; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    const Rect& getClipRect() const { return m_clipRect; }
    CompositionMode getCompositionMode() const { return m_compositionMode; }
    const Color& getColor() const { return m_color; }
    float getOpacity() const { return m_opacity; }
    uint32_t getTextureId() const { return m_textureId; }
    bool getAlphaWriting() const { return m_alphaWriting; }
    PainterShaderProgram* getShaderProgram() const { return m_shaderProgram; }
    // Shared, so that a draw pool's preparation can make it the shader of the following draws.
    const PainterShaderProgramPtr& getReplaceColorShader() const { return m_replaceColorProgram; }
    PainterShaderProgram* getTexturedProgram() const { return m_texturedProgram.get(); }
    PainterShaderProgram* getSolidColorProgram() const { return m_solidColorProgram.get(); }
    PainterShaderProgram* getLineProgram() const { return m_lineProgram.get(); }

private:
    void updateUniforms(PainterShaderProgram& program, bool textured) const;
    void applyScissor() const;

    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    const Matrix3* m_textureMatrix = nullptr;
    uint32_t m_blendEquation;
    bool m_alphaWriting = false;
    uint32_t m_textureId = 0;
    float m_opacity = 1.0f;
    PainterShaderProgram* m_shaderProgram = nullptr;
    CompositionMode m_compositionMode = CompositionMode::Normal;
    Color m_color = Color::white;
    Size m_resolution{-1, -1};
    Rect m_clipRect;
    PainterShaderProgram* m_drawProgram = nullptr;
    std::shared_ptr<PainterShaderProgram> m_texturedProgram;
    std::shared_ptr<PainterShaderProgram> m_solidColorProgram;
    PainterShaderProgramPtr m_replaceColorProgram;
    std::shared_ptr<PainterShaderProgram> m_lineProgram;
};

extern std::unique_ptr<Painter> g_painter;
