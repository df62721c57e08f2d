/*
 * Renders into a texture and then draws that texture as a strip. The order within a frame is
 * resize, prepare, bind, the drawing itself, release and draw: prepare sets the clear colour that
 * bind uses and the coordinates that draw uses. s_boundFbo mirrors GL's binding, so binds must go
 * through internalBind and internalRelease for nested buffers to restore each other. Deletion and
 * screenshots are queued on the main dispatcher, since their GL calls belong on the main thread.
 */
#include "engine/graphics/FrameBuffer.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/WorkerPool.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"

#include <GL/glew.h>

#include <memory>
#include <vector>

// Zero is GL's name for the window's own frame buffer.
uint32_t FrameBuffer::s_boundFbo = 0;

FrameBuffer::FrameBuffer()
{
    glGenFramebuffers(1, &m_fbo);
    if (!m_fbo)
        g_logger.warning(createError);
}

FrameBuffer::~FrameBuffer()
{
    // The name is copied because this object is gone when the event runs. Once graphics has
    // terminated, nothing is queued.
    if (m_fbo && g_graphics.isInitialized())
        g_mainDispatcher.addEvent([fbo = m_fbo] { glDeleteFramebuffers(1, &fbo); });
}

Size FrameBuffer::getSize() const
{
    return m_texture ? m_texture->getSize() : Size(-1, -1);
}

bool FrameBuffer::resize(const Size& size)
{
    if (m_texture && m_texture->getSize() == size)
        return false;
    m_texture = std::make_shared<Texture>(size);
    m_texture->setSmooth(m_smooth);
    // The projection below puts y = 0 at the top, which GL stores as the texture's last row.
    m_texture->setUpsideDown(true);

    const float w = float(size.width()), h = float(size.height());
    // For a 200x100 buffer, (0, 0) maps to (-1, 1) and (200, 100) to (1, -1).
    m_projection = {2.0f / w, 0.0f, 0.0f, 0.0f, -2.0f / h, 0.0f, -1.0f, 1.0f, 1.0f};
    m_clearCoords.clear();
    m_clearCoords.addRect(Rect(0, 0, size.width(), size.height()));

    // Attaching a texture acts on the bound object, so this one is bound for a moment and the
    // previous one restored.
    internalBind();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getId(), 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        g_logger.warning(setupError);
    internalRelease();
    return true;
}

// There is room for one previous name only, so a buffer must be released before it is bound again.
// resize binds too and belongs outside a bind and release pair.
void FrameBuffer::internalBind()
{
    m_previousFbo = s_boundFbo;
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    s_boundFbo = m_fbo;
}

void FrameBuffer::internalRelease()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_previousFbo);
    s_boundFbo = m_previousFbo;
}

void FrameBuffer::bind()
{
    internalBind();
    if (m_resetPainterState)
        g_painter->resetState();
    // Saved after the optional reset, so release gives back the values as that reset left them.
    m_savedResolution = g_painter->getResolution();
    m_savedProjection = g_painter->getProjectionMatrix();
    g_painter->setResolution(getSize(), m_projection);
    g_painter->setAlphaWriting(m_alphaWriting);
    if (!m_clearOnBind)
        return;
    // A fully transparent clear goes straight to GL; other colours are drawn as a rectangle over
    // the whole buffer, which leaves the painter's texture and colour changed.
    if (m_clearColor == Color::alpha) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        g_painter->setTexture(nullptr);
        g_painter->setColor(m_clearColor);
        g_painter->drawCoords(m_clearCoords, DrawMode::TriangleStrip);
    }
}

void FrameBuffer::release()
{
    internalRelease();
    g_painter->setResolution(m_savedResolution, m_savedProjection);
}

void FrameBuffer::prepare(const Rect& dest, const Rect& src, const Color& clearColor)
{
    // An invalid dest or src stands for the whole buffer, so the texture must have its size by
    // now.
    const Rect whole(0, 0, getSize().width(), getSize().height());
    const Rect d = dest.isValid() ? dest : whole;
    const Rect s = src.isValid() ? src : whole;
    if (!(clearColor == m_clearColor))
        m_clearColor = clearColor;
    // The coordinates are rebuilt only when a rectangle changed; the clear colour above is taken
    // either way.
    if (d == m_dest && s == m_src)
        return;
    m_dest = d;
    m_src = s;
    m_coords.clear();
    m_coords.addRect(m_dest, m_src);
}

void FrameBuffer::draw()
{
    if (!m_texture)
        return;
    if (m_disableBlend)
        glDisable(GL_BLEND);
    g_painter->setCompositionMode(m_compositionMode);
    g_painter->setTexture(m_texture.get());
    g_painter->drawCoords(m_coords, DrawMode::TriangleStrip);
    // Later drawing expects normal composition and, below, blending switched on.
    if (g_painter->getCompositionMode() != CompositionMode::Normal)
        g_painter->setCompositionMode(CompositionMode::Normal);
    if (m_disableBlend)
        glEnable(GL_BLEND);
}

void FrameBuffer::setSmooth(bool smooth)
{
    m_smooth = smooth;
    dropTexture();
}

void FrameBuffer::doScreenshot(std::string file, uint16_t x, uint16_t y)
{
    g_mainDispatcher.addEvent([this, file = std::move(file), x, y] {
        // A buffer without texture or margins that leave no area have nothing to read: the read
        // would start outside the buffer with a negative size.
        const Size size = getSize();
        const int width = size.width() - x, height = size.height() - y;
        // x and y are the total margins, a third of them left and top. With x = y = 96 on 800x600,
        // 704x504 pixels are read from (32, 64); GL counts rows from the bottom, so 64 stay out
        // below and 32 above.
        const int originX = int(x / 3), originY = int(y / 1.5);
        if (!m_texture || width <= 0 || height <= 0) {
            g_logger.error("{}nothing to capture in {}x{} pixels without margins {}x{}", screenshotError, size.width(),
                           size.height(), x, y);
            return;
        }
        auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(width) * size_t(height) * 4, 0);
        internalBind();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(originX, originY, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
        internalRelease();
        // Only the image work leaves the main thread. The task shares ownership of the pixels and
        // doesn't use this buffer.
        g_asyncDispatcher.submit([width, height, pixels, file] {
            try {
                Image image(Size(width, height), 4, pixels->data());
                image.makeScreenshot();
                image.savePNG(file);
            } catch (const stdext::exception& e) {
                g_logger.error("{}{}", screenshotError, e.what());
            }
        });
    });
}
