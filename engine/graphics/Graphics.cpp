#include "engine/graphics/Graphics.h"

#include "engine/core/Logger.h"
#include "engine/core/PlatformWindow.h"
#include "engine/graphics/Painter.h"

#include <GL/glew.h>

#include <algorithm>

Graphics g_graphics;

namespace {

std::string glString(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

} // namespace

void Graphics::init()
{
    m_vendor = glString(GL_VENDOR);
    m_renderer = glString(GL_RENDERER);
    m_version = glString(GL_VERSION);
    m_extensions = glString(GL_EXTENSIONS);
    g_logger.info("GPU {}", m_renderer);
    g_logger.info("OpenGL {}", m_version);

    const GLenum status = glewInit();
    if (status != GLEW_OK)
        g_logger.fatal(
            fmt::format("Unable to init GLEW: {}", reinterpret_cast<const char*>(glewGetErrorString(status))));

    // Drivers that offer frame-buffer objects only as the EXT extension get its entry points
    // under the core names, which is all the rest of the graphics code calls.
    if (GLEW_EXT_framebuffer_object && !GLEW_ARB_framebuffer_object && !GLEW_VERSION_3_0) {
        glGenFramebuffers = glGenFramebuffersEXT;
        glDeleteFramebuffers = glDeleteFramebuffersEXT;
        glBindFramebuffer = glBindFramebufferEXT;
        glFramebufferTexture2D = glFramebufferTexture2DEXT;
        glCheckFramebufferStatus = glCheckFramebufferStatusEXT;
        glGenerateMipmap = glGenerateMipmapEXT;
    }
    m_generateMipmaps = glGenerateMipmap != nullptr;

    glEnable(GL_BLEND);

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const int recorded = getMaxTextureSize();
    if (recorded <= 0 || maxSize < recorded)
        setMaxTextureSize(maxSize);
    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    m_alphaBits = alphaBits;
    // The window is drawn as a viewport and copied through frame-buffer textures of its size.
    GLint viewportDimensions[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewportDimensions);
    g_window.setMaximumSize(Size(std::min<int>(viewportDimensions[0], maxSize), std::min<int>(viewportDimensions[1], maxSize)));
    m_initialized.store(true, std::memory_order_release);

    // The old painter's programs go first, while their names still belong to them.
    g_painter.reset();
    g_painter = std::make_unique<Painter>();
    g_painter->setResolution(g_window.getSize());
    g_painter->resetGlState();
}

Size Graphics::getViewportSize() const
{
    const uint64_t packed = m_viewportSize.load(std::memory_order_acquire);
    return Size(int(int32_t(uint32_t(packed >> 32))), int(int32_t(uint32_t(packed))));
}

void Graphics::setViewportSize(const Size& size)
{
    m_viewportSize.store(uint64_t(uint32_t(size.width())) << 32 | uint32_t(size.height()), std::memory_order_release);
}

void Graphics::terminate()
{
    m_initialized.store(false, std::memory_order_release);
}
