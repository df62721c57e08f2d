/*
 * Turns recorded drawing state into OpenGL calls and issues the draws. Setters for clipping,
 * blending, alpha writing and textures compare with the recorded value and call GL only on a
 * difference, so the record has to match the real GL state: resetGlState writes it out, and
 * forgetBoundTexture drops the texture record when other code has bound one. Colour, opacity and
 * matrices are merely stored and reach a program as uniforms once a draw has bound it. Vertex
 * attribute 0 carries positions and 1 texture coordinates; both stay enabled between draws.
 */
#include "engine/graphics/Painter.h"

#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureManager.h"

#include <GL/glew.h>

std::unique_ptr<Painter> g_painter;

namespace {

std::shared_ptr<PainterShaderProgram> makeProgram(const std::string& vertex, const std::string& fragment)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->addShaderFromSourceCode(Shader::ShaderType::Vertex, vertex);
    program->addShaderFromSourceCode(Shader::ShaderType::Fragment, fragment);
    program->link();
    return program;
}

} // namespace

// Builds the built-in programs, so a GL context must already be current. The state members only
// hold defaults at this point; GL itself is brought in line by resetGlState.
Painter::Painter() : m_blendEquation(GL_FUNC_ADD)
{
    using P = PainterShaderProgram;
    m_texturedProgram = makeProgram(P::texturedVertexShader(), P::texturedFragmentShader());
    m_solidColorProgram = makeProgram(P::untexturedVertexShader(), P::solidColorFragmentShader());
    m_replaceColorProgram = makeProgram(P::texturedVertexShader(), P::replaceColorFragmentShader());
    m_lineProgram = makeProgram(P::lineVertexShader(), P::lineFragmentShader());
}

Painter::~Painter() = default;

// Writes without comparing, because the setters would skip any value equal to the record even if
// GL held something else.
void Painter::resetGlState()
{
    ShaderProgram::release();
    glViewport(0, 0, m_resolution.width(), m_resolution.height());
    updateGlCompositionMode();
    glBlendEquation(m_blendEquation);
    applyScissor();
    if (m_textureId)
        glBindTexture(GL_TEXTURE_2D, m_textureId);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, m_alphaWriting ? GL_TRUE : GL_FALSE);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
}

// Goes through the setters where GL is involved, so only values that differ cost a call. Texture,
// resolution and projection keep their values.
void Painter::resetState()
{
    m_color = Color::white;
    m_opacity = 1.0f;
    setCompositionMode(CompositionMode::Normal);
    setBlendEquation(GL_FUNC_ADD);
    setClipRect(Rect());
    m_shaderProgram = nullptr;
    setAlphaWriting(false);
    setTransformMatrix(Matrix3());
}

void Painter::setResolution(const Size& resolution, const Matrix3& projection)
{
    if (resolution == m_resolution)
        return;
    Matrix3 target = projection;
    // A default-constructed matrix stands for no projection given: pixels with the origin at the
    // top left are then mapped to clip space. At 800 x 600, x = 800 gives 2 / 800 * 800 - 1 = 1
    // and y = 600 gives -2 / 600 * 600 + 1 = -1.
    if (projection == Matrix3()) {
        const float w = float(resolution.width()), h = float(resolution.height());
        target = {2.0f / w, 0.0f, 0.0f, 0.0f, -2.0f / h, 0.0f, -1.0f, 1.0f, 1.0f};
    }
    if (!(target == m_projectionMatrix))
        m_projectionMatrix = target;
    m_resolution = resolution;
    glViewport(0, 0, resolution.width(), resolution.height());
}

void Painter::applyScissor() const
{
    if (!m_clipRect.isValid()) {
        glScissor(0, 0, m_resolution.width(), m_resolution.height());
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    // GL counts scissor rows from the bottom, and x2 and y2 are inclusive. With a target height of
    // 600, rows 10 to 29 give y = 600 - 29 - 1 = 570 and a height of 20.
    glScissor(m_clipRect.x1, m_resolution.height() - m_clipRect.y2 - 1, m_clipRect.x2 - m_clipRect.x1 + 1,
              m_clipRect.y2 - m_clipRect.y1 + 1);
}

void Painter::setClipRect(const Rect& clipRect)
{
    if (clipRect == m_clipRect)
        return;
    m_clipRect = clipRect;
    applyScissor();
}

void Painter::setCompositionMode(CompositionMode mode)
{
    if (mode == m_compositionMode)
        return;
    m_compositionMode = mode;
    updateGlCompositionMode();
}

void Painter::updateGlCompositionMode() const
{
    switch (m_compositionMode) {
    case CompositionMode::Normal:
        // Colour is mixed by source alpha, while the alpha channel simply adds source and target
        // under the additive equation, so drawing does not lower the target's alpha.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        break;
    case CompositionMode::Multiply:
        glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case CompositionMode::Add:
        glBlendFunc(GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
        break;
    case CompositionMode::Replace:
        glBlendFunc(GL_ONE, GL_ZERO);
        break;
    case CompositionMode::DestinationBlending:
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        break;
    case CompositionMode::Light:
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
    }
}

void Painter::setBlendEquation(uint32_t equation)
{
    if (equation == m_blendEquation)
        return;
    m_blendEquation = equation;
    glBlendEquation(equation);
}

void Painter::setTransformMatrix(const Matrix3& matrix)
{
    if (!(matrix == m_transformMatrix))
        m_transformMatrix = matrix;
}

void Painter::setAlphaWriting(bool enable)
{
    if (enable == m_alphaWriting)
        return;
    m_alphaWriting = enable;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, enable ? GL_TRUE : GL_FALSE);
}

void Painter::setTexture(uint32_t textureId, uint16_t matrixId)
{
    if (textureId == m_textureId)
        return;
    m_textureId = textureId;
    // Zero is recorded without unbinding in GL; drawCoords skips textured draws while it is set.
    if (!textureId)
        return;
    m_textureMatrix = g_textures.getMatrixById(matrixId);
    glBindTexture(GL_TEXTURE_2D, textureId);
}

void Painter::forgetBoundTexture()
{
    if (g_painter)
        g_painter->m_textureId = 0;
}

void Painter::setTexture(const Texture* texture)
{
    if (!texture)
        setTexture(0, 0);
    else
        setTexture(texture->getId(), texture->getTransformMatrixId());
}

void Painter::updateUniforms(PainterShaderProgram& program, bool textured) const
{
    program.setTransformMatrix(m_transformMatrix);
    program.setProjectionMatrix(m_projectionMatrix);
    program.setOpacity(m_opacity);
    program.setColor(m_color);
    program.setResolution(m_resolution);
    program.updateTime();
    if (textured) {
        program.setTextureMatrix(m_textureMatrix);
        program.bindMultiTextures();
    }
}

void Painter::drawCoords(const CoordsBuffer& coords, DrawMode mode)
{
    const int count = coords.getVertexCount();
    if (count == 0)
        return;
    const bool textured = coords.getTextureCoordCount() > 0;
    if (textured && m_textureId == 0)
        return;

    // A program set by the caller wins; otherwise the choice follows from whether texture
    // coordinates are present.
    PainterShaderProgram* program =
        m_shaderProgram ? m_shaderProgram : (textured ? m_texturedProgram.get() : m_solidColorProgram.get());
    m_drawProgram = program;
    if (!program->bind())
        return;
    updateUniforms(*program, textured);

    if (textured) {
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coords.getTextureCoordArray().vertices());
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, coords.getVertexArray().vertices());
        glDrawArrays(static_cast<GLenum>(mode), 0, count);
    } else {
        // Attribute 1 has no data here, and an enabled array would still be read by the draw
        // through its previous pointer. It is enabled again afterwards because textured draws rely
        // on it.
        glDisableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, coords.getVertexArray().vertices());
        glDrawArrays(static_cast<GLenum>(mode), 0, count);
        glEnableVertexAttribArray(1);
    }
}

// `points` holds x, y pairs, so it needs at least 2 * count floats, six for three points. The line
// program is used whatever setShaderProgram chose, and opacity is not passed to it.
void Painter::drawLine(const std::vector<float>& points, int count, int width)
{
    PainterShaderProgram& program = *m_lineProgram;
    if (!program.bind())
        return;
    program.setTransformMatrix(m_transformMatrix);
    program.setProjectionMatrix(m_projectionMatrix);
    program.setTextureMatrix(m_textureMatrix);
    program.setColor(m_color);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(float(width));
    glDisableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, points.data());
    glDrawArrays(GL_LINE_STRIP, 0, count);
    glEnableVertexAttribArray(1);
    glDisable(GL_LINE_SMOOTH);
}

void Painter::clear(const Color& color)
{
    glClearColor(color.rF(), color.gF(), color.bF(), color.aF());
    glClear(GL_COLOR_BUFFER_BIT);
}
