/*
 * Assembles the GLSL sources of the built-in painter programs and keeps a linked program's
 * uniforms in step with values cached in the object. Linking fixes the attribute slots, looks up
 * the uniform locations and uploads the cached values once; after that a setter compares its
 * argument with the cache and uploads only on a difference. glUniform calls act on the program in
 * use, so the setters and the time update need this program bound. Extra textures are collected by
 * file name and later bound to the units that the samplers were given while linking.
 */
#include "engine/graphics/PainterShaderProgram.h"

#include "engine/core/Clock.h"
#include "engine/core/Logger.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureManager.h"

#include <GL/glew.h>

namespace {

// Leaves calculatePixel() to the body appended after it, so a fragment body must define that
// function and must not define main(). Opacity scales only alpha, after the body has chosen the
// pixel: alpha 0.8 at opacity 0.5 gives 0.4.
constexpr const char* fragmentHeader = R"(
uniform float u_Opacity;
vec4 calculatePixel();
void main()
{
    gl_FragColor = calculatePixel();
    gl_FragColor.a *= u_Opacity;
}
)";

constexpr const char* texturedFragmentBody = R"(
varying vec2 v_TexCoord;
uniform vec4 u_Color;
uniform sampler2D u_Tex0;
vec4 calculatePixel()
{
    return texture2D(u_Tex0, v_TexCoord) * u_Color;
}
)";

constexpr const char* solidColorFragmentBody = R"(
uniform vec4 u_Color;
vec4 calculatePixel()
{
    return u_Color;
}
)";

// The texture acts as a mask: its own colour is dropped, and a texel with alpha above 0.01 becomes
// u_Color while the rest become fully transparent.
constexpr const char* replaceColorFragmentBody = R"(
varying vec2 v_TexCoord;
uniform vec4 u_Color;
uniform sampler2D u_Tex0;
vec4 calculatePixel()
{
    if (texture2D(u_Tex0, v_TexCoord).a > 0.01)
        return u_Color;
    return vec4(0.0, 0.0, 0.0, 0.0);
}
)";

// The coordinate gets a third component of 1 so that the 3x3 matrix can shift it as well as scale
// it.
constexpr const char* texturedVertexHeader = R"(
attribute vec2 a_TexCoord;
uniform mat3 u_TextureMatrix;
varying vec2 v_TexCoord;
vec4 calculatePosition();
void main()
{
    gl_Position = calculatePosition();
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord, 1.0)).xy;
}
)";

constexpr const char* untexturedVertexHeader = R"(
vec4 calculatePosition();
void main()
{
    gl_Position = calculatePosition();
}
)";

// Completes either vertex header by defining the function they declare. The vertex stands on the
// right of the product, so the transform applies first and the projection second.
constexpr const char* vertexBody = R"(
attribute vec2 a_Vertex;
uniform mat3 u_TransformMatrix;
uniform mat3 u_ProjectionMatrix;
vec4 calculatePosition()
{
    return vec4(u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0), 1.0);
}
)";

// A whole stage with its own main(), so it is not joined to a header. Only x and y of the product
// are kept, and z is fixed at 1.
constexpr const char* lineVertex = R"(
attribute vec2 a_Vertex;
uniform mat3 u_TransformMatrix;
uniform mat3 u_ProjectionMatrix;
void main()
{
    gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
}
)";

// Has no u_Opacity, so setOpacity does not change what this stage draws; transparency has to come
// from the colour's alpha.
constexpr const char* lineFragment = R"(
uniform vec4 u_Color;
void main()
{
    gl_FragColor = u_Color;
}
)";

// Uploaded whenever the texture matrix pointer is null.
const Matrix3 identity;

} // namespace

std::string PainterShaderProgram::texturedVertexShader()
{
    return std::string(texturedVertexHeader) + vertexBody;
}
std::string PainterShaderProgram::untexturedVertexShader()
{
    return std::string(untexturedVertexHeader) + vertexBody;
}
std::string PainterShaderProgram::texturedFragmentShader()
{
    return std::string(fragmentHeader) + texturedFragmentBody;
}
std::string PainterShaderProgram::solidColorFragmentShader()
{
    return std::string(fragmentHeader) + solidColorFragmentBody;
}
std::string PainterShaderProgram::replaceColorFragmentShader()
{
    return std::string(fragmentHeader) + replaceColorFragmentBody;
}
std::string PainterShaderProgram::lineVertexShader()
{
    return lineVertex;
}
std::string PainterShaderProgram::lineFragmentShader()
{
    return lineFragment;
}

PainterShaderProgram::PainterShaderProgram(bool useFramebuffer)
    : m_useFramebuffer(useFramebuffer), m_startTime(g_clock.seconds())
{
}

bool PainterShaderProgram::link()
{
    // Restarts the time base, so u_Time counts from linking and not from construction.
    m_startTime = g_clock.seconds();
    // GL applies attribute bindings only when a program is linked, so both must precede the base
    // class call. The stages without a_TexCoord simply leave slot 1 unused.
    bindAttributeLocation(0, "a_Vertex");
    bindAttributeLocation(1, "a_TexCoord");
    if (!ShaderProgram::link())
        return false;
    // The program has to be in use while setupUniforms uploads, and it is released again so that
    // linking does not leave it bound. A failed link returns before any uniform is touched.
    bind();
    setupUniforms();
    release();
    return true;
}

void PainterShaderProgram::setupUniforms()
{
    // The built-in stages use only some of these names; u_Time, u_Resolution and u_Tex1 to u_Tex3
    // are there for other fragment shaders.
    bindUniformLocation(TransformMatrixUniform, "u_TransformMatrix");
    bindUniformLocation(ProjectionMatrixUniform, "u_ProjectionMatrix");
    bindUniformLocation(TextureMatrixUniform, "u_TextureMatrix");
    bindUniformLocation(ColorUniform, "u_Color");
    bindUniformLocation(OpacityUniform, "u_Opacity");
    bindUniformLocation(TimeUniform, "u_Time");
    bindUniformLocation(Tex0Uniform, "u_Tex0");
    bindUniformLocation(Tex1Uniform, "u_Tex1");
    bindUniformLocation(Tex2Uniform, "u_Tex2");
    bindUniformLocation(Tex3Uniform, "u_Tex3");
    bindUniformLocation(ResolutionUniform, "u_Resolution");

    // Uploads the whole cache without comparing, because GL sets the uniforms of a newly linked
    // program to zero. Without this, setOpacity(1.0) would match the cached 1.0 and return early,
    // and the shader would go on multiplying alpha by 0.
    glUniformMatrix3fv(getUniformLocation(TransformMatrixUniform), 1, GL_FALSE, m_transformMatrix.data());
    glUniformMatrix3fv(getUniformLocation(ProjectionMatrixUniform), 1, GL_FALSE, m_projectionMatrix.data());
    glUniformMatrix3fv(getUniformLocation(TextureMatrixUniform), 1, GL_FALSE,
                       (m_textureMatrix ? *m_textureMatrix : identity).data());
    glUniform4f(getUniformLocation(ColorUniform), m_color.rF(), m_color.gF(), m_color.bF(), m_color.aF());
    glUniform1f(getUniformLocation(OpacityUniform), m_opacity);
    glUniform1f(getUniformLocation(TimeUniform), m_time);
    // Sampler u_TexN reads texture unit N. The loop relies on Tex0Uniform to Tex3Uniform being
    // consecutive values.
    for (int unit = 0; unit < 4; ++unit)
        glUniform1i(getUniformLocation(Tex0Uniform + unit), unit);
    glUniform2f(getUniformLocation(ResolutionUniform), float(m_resolution.width()), float(m_resolution.height()));
}

void PainterShaderProgram::setTransformMatrix(const Matrix3& matrix)
{
    if (matrix == m_transformMatrix)
        return;
    m_transformMatrix = matrix;
    glUniformMatrix3fv(getUniformLocation(TransformMatrixUniform), 1, GL_FALSE, matrix.data());
}

void PainterShaderProgram::setProjectionMatrix(const Matrix3& matrix)
{
    if (matrix == m_projectionMatrix)
        return;
    m_projectionMatrix = matrix;
    glUniformMatrix3fv(getUniformLocation(ProjectionMatrixUniform), 1, GL_FALSE, matrix.data());
}

void PainterShaderProgram::setTextureMatrix(const Matrix3* matrix)
{
    // Compares addresses, not contents: a matrix changed in place behind the same pointer is not
    // uploaded again. Only the pointer is kept, so the matrix must stay alive while it is set,
    // since setupUniforms reads through it.
    if (matrix == m_textureMatrix)
        return;
    m_textureMatrix = matrix;
    glUniformMatrix3fv(getUniformLocation(TextureMatrixUniform), 1, GL_FALSE, (matrix ? *matrix : identity).data());
}

void PainterShaderProgram::setColor(const Color& color)
{
    if (color == m_color)
        return;
    m_color = color;
    glUniform4f(getUniformLocation(ColorUniform), color.rF(), color.gF(), color.bF(), color.aF());
}

void PainterShaderProgram::setOpacity(float opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    glUniform1f(getUniformLocation(OpacityUniform), opacity);
}

void PainterShaderProgram::setResolution(const Size& resolution)
{
    // The cache starts at -1 by -1, so the first real size always differs and is uploaded.
    if (resolution == m_resolution)
        return;
    m_resolution = resolution;
    glUniform2f(getUniformLocation(ResolutionUniform), float(resolution.width()), float(resolution.height()));
}

void PainterShaderProgram::updateTime()
{
    // Seconds since the last link() call. Several calls at the same clock reading cost one upload
    // at most.
    const float time = g_clock.seconds() - m_startTime;
    if (time == m_time)
        return;
    m_time = time;
    glUniform1f(getUniformLocation(TimeUniform), time);
}

void PainterShaderProgram::bindMultiTextures() const
{
    if (m_multiTextures.empty())
        return;
    for (size_t i = 0; i < m_multiTextures.size(); ++i) {
        // Index 0 goes to unit 1, because unit 0 is left for the texture being drawn; the third
        // and last entry lands on unit 3.
        glActiveTexture(GLenum(GL_TEXTURE1 + i));
        glBindTexture(GL_TEXTURE_2D, m_multiTextures[i]->getId());
    }
    // Later glBindTexture calls act on the active unit, so unit 0 must be active again or they
    // would replace an extra texture.
    glActiveTexture(GL_TEXTURE0);
}

void PainterShaderProgram::addMultiTexture(const std::string& file)
{
    // The limit matches the samplers set up in setupUniforms, which leave units 1 to 3 for extra
    // textures.
    if (m_multiTextures.size() >= MaxMultiTextures) {
        g_logger.error(multiTextureLimitError);
        return;
    }
    const TexturePtr texture = g_textures.getTexture(file);
    // A texture that was not found takes no slot, so the next one added moves down: if the second
    // of three files is missing, the third is bound to unit 2.
    if (!texture)
        return;
    texture->setSmooth(true);
    texture->setRepeat(true);
    texture->create();
    m_multiTextures.push_back(texture);
}
