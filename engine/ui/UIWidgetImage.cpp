// The image and the icon of UIWidget: the image source (a file or inline Base64 PNG data) with
// the widget's sizing from it, the image style keys, the image quads kept per screen rectangle
// (stretched, tiled, cut to the destination's ratio or in nine slices) and the icon placed by a
// rectangle or an alignment. Sources, keys and icons change on the thread that runs the UI; the
// drawing runs on the thread that prepares the pool.
#include "engine/ui/UIWidget.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Exception.h"
#include "engine/core/StringUtils.h"
#include "engine/graphics/AnimatedTexture.h"
#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureManager.h"
#include "engine/resources/Crypt.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/StyleTranslate.h"
#include "engine/ui/UIStyleKeyTable.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

// One quad of the image; the source moves with the texture's place in its atlas. Empty rectangles
// add nothing, so the vertex and texture arrays always hold the same number of quads.
void addImageRect(const AtlasRegion* region, CoordsBuffer& buffer, bool repeated, const Rect& dest, Rect src)
{
    if (region)
        src.translate(Point(region->x, region->y));
    if (repeated) {
        buffer.addRepeatedRects(dest, src);
    } else if (dest.isValid() && src.isValid()) {
        buffer.addRect(dest, src);
    }
}

// The largest centred part of a tw x th texture with the aspect ratio of the destination.
Rect fixedRatioSource(int tw, int th, const Size& destSize)
{
    const int dw = destSize.width(), dh = destSize.height();
    const Rect whole(0, 0, tw, th);
    // An empty destination has no ratio, and the divisions below would divide by zero.
    if (dw == 0 || dh == 0)
        return whole;
    // The width that the full texture height needs for the destination's ratio. For a square
    // destination of 100x100, a 200x100 texture needs 100 and is cut to x 50 to 149; a 100x200
    // texture would need 200, more than it has, so the height is cut to 100 instead, starting at y
    // 50.
    const int t = th * dw / dh;
    if (tw < t) {
        const int h = dh * tw / dw;
        if (th > h)
            return Rect(0, (th - h) / 2, tw, h);
        return Rect(0, 0, tw, h);
    }
    if (tw > t)
        return Rect((tw - t) / 2, 0, t, th);
    return whole;
}

} // namespace

// Decoding comes before any member changes, so Base64 data that decodes to nothing throws and
// leaves the widget with its old image. An empty source removes the image; a source that yields no
// texture leaves the widget without one and keeps its size.
void UIWidget::setImageSource(std::string_view source, bool base64)
{
    std::string decoded;
    if (base64 && !source.empty()) {
        decoded = Crypt::base64Decode(source);
        if (decoded.empty())
            throw stdext::exception(InvalidBase64Image);
    }

    // Forgetting the cached rectangle makes the next drawImage rebuild the quads, which were
    // computed for the previous texture.
    m_imageCachedScreenCoords = Rect();
    if (source.empty()) {
        m_imageTexture = nullptr;
        m_imageSource.clear();
        return;
    }

    if (base64) {
        std::stringstream data(std::move(decoded));
        m_imageTexture = g_textures.loadTexture(data);
    } else {
        m_imageSource = std::string(source);
        // Smoothing is read at the moment of the lookup, which is why parseImageStyle applies
        // image-smooth before the other keys.
        m_imageTexture = g_textures.getTexture(m_imageSource, isImageSmooth());
    }
    if (!m_imageTexture)
        return;

    if (m_imageTexture->isAnimatedTexture()) {
        // With individual animation the widget keeps its own frame and timer and starts those
        // over; otherwise the texture object itself is restarted.
        if (hasProp(PropImageIndividualAnimation)) {
            m_imageAnimationTimer.restart();
            m_imageAnimationFrame = 0;
        } else {
            static_cast<AnimatedTexture&>(*m_imageTexture).restart();
        }
    }

    sizeToImage();
}

// Needs a loaded texture. A side under one pixel counts as unset and takes the texture's size,
// while a set side is kept unless auto-resize is on. For a 32x16 texture without auto-resize, 0x50
// becomes 32x50, 50x0 becomes 50x16 and 50x50 stays; with it, all three become 32x16.
void UIWidget::sizeToImage()
{
    const int textureWidth = m_imageTexture->getWidth();
    const int textureHeight = m_imageTexture->getHeight();
    const bool autoResize = isImageAutoResize();
    const bool widthValid = m_rect.width() >= 1;
    const bool heightValid = m_rect.height() >= 1;
    int width = m_rect.width();
    int height = m_rect.height();
    if (!widthValid) {
        width = textureWidth;
        if (!heightValid || autoResize)
            height = textureHeight;
    } else if (!heightValid) {
        if (autoResize)
            width = textureWidth;
        height = textureHeight;
    } else if (autoResize) {
        width = textureWidth;
        height = textureHeight;
    } else {
        return;
    }
    setRect(Rect(m_rect.x1, m_rect.y1, width, height));
}

// The table is built once, on the first call, and shared by all widgets, so the handlers hold no
// state and get their widget as an argument.
const UIStyleKeyTable& UIWidget::imageStyleKeys()
{
    static const UIStyleKeyTable table = [] {
        UIStyleKeyTable keys;
        keys.add("image-source", [](UIWidget& w, const QMMLNodePtr& n) {
            // The text before the first colon is compared with base64 and the second part is the
            // source: "base64:DATA" gives DATA, while "panel.png" has one part and is used whole.
            // An empty list counts as none.
            const std::vector<std::string> parts = stdext::split(n->value<std::string>(), ":");
            const bool twoParts = parts.size() >= 2;
            const bool base64 = twoParts && parts[0] == "base64";
            const std::string source = twoParts ? parts[1] : parts.empty() ? std::string("none") : parts[0];
            // Both an empty source and the word none clear the image. A file path is resolved
            // against the source of the style node, so relative paths follow the style that names
            // them.
            if (source.empty() || source == "none")
                w.setImageSource("", base64);
            else if (base64)
                w.setImageSource(source, true);
            else
                w.setImageSource(stdext::resolve_path(source, n->source()), false);
            return true;
        });
        // The comma expression calls the setter, which gives nothing to return, and hands back
        // true; the short handlers below share this form.
        keys.add("image-offset-x",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageOffsetX(n->value<int>()), true; });
        keys.add("image-offset-y",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageOffsetY(n->value<int>()), true; });
        keys.add("image-offset",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageOffset(n->value<Point>()), true; });
        keys.add("image-width",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageWidth(n->value<int>()), true; });
        keys.add("image-height",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageHeight(n->value<int>()), true; });
        keys.add("image-size", [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageSize(n->value<Size>()), true; });
        keys.add("image-rect", [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageRect(n->value<Rect>()), true; });
        keys.add("image-clip", [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageClip(n->value<Rect>()), true; });
        keys.add("image-fixed-ratio",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageFixedRatio(n->value<bool>()), true; });
        keys.add("image-repeated",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageRepeated(n->value<bool>()), true; });
        keys.add("image-color",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageColor(n->value<Color>()), true; });
        keys.add("image-border-top",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageBorderTop(n->value<int>()), true; });
        keys.add("image-border-right",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageBorderRight(n->value<int>()), true; });
        keys.add("image-border-bottom",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageBorderBottom(n->value<int>()), true; });
        keys.add("image-border-left",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageBorderLeft(n->value<int>()), true; });
        keys.add("image-border",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageBorder(n->value<int>()), true; });
        keys.add("image-auto-resize",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageAutoResize(n->value<bool>()), true; });
        keys.add("image-individual-animation", [](UIWidget& w, const QMMLNodePtr& n) {
            return w.setImageIndividualAnimation(n->value<bool>()), true;
        });
        return keys;
    }();
    return table;
}

void UIWidget::parseImageStyle(const QMMLNodePtr& styleNode)
{
    // The smooth switch applies to a source of the same node wherever it stands.
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        if (node->tag() == "image-smooth")
            setImageSmooth(node->value<bool>());
    });
    const UIStyleKeyTable& keys = imageStyleKeys();
    // Keys apply in the order in which the children are visited, and a source is sized with the
    // auto-resize state it finds at that moment. Tags absent from the table are passed over,
    // image-smooth among them.
    forEachStyleChild(*styleNode, [&](const QMMLNodePtr& node) {
        if (const UIStyleKeyTable::Handler handler = keys.find(node->tag()))
            handler(*this, node);
    });
}

void UIWidget::setIcon(const std::string& path)
{
    // Textures are looked up at the next poll, like every load that may touch textures.
    g_dispatcher.addEvent([self = selfPointer(), path] {
        // The captured pointer keeps the widget object alive until the event runs, but it may have
        // been destroyed as a widget in between.
        if (self->isDestroyed())
            return;
        self->m_icon = path.empty() ? nullptr : g_textures.getTexture(path, false);
        // The clip also gives drawIcon the icon's size, so without a valid one it becomes the
        // whole texture. A valid clip is kept.
        if (self->m_icon && !self->m_iconClipRect.isValid())
            self->m_iconClipRect = Rect(0, 0, self->m_icon->getWidth(), self->m_icon->getHeight());
        self->repaint();
    });
}

void UIWidget::drawImage(const Rect& screenCoords)
{
    if (!m_imageTexture || !screenCoords.isValid())
        return;

    const AtlasRegion* region = m_imageTexture->getAtlasRegion();
    // The cached quads include the texture's position in its atlas, so a different region makes
    // them stale even if the widget has not moved.
    if (region != m_imageAtlasRegion) {
        m_imageAtlasRegion = region;
        m_imageCachedScreenCoords = Rect();
    }

    // Only the screen rectangle and the atlas region are compared here. A change to anything else
    // the quads depend on, such as the clip, the borders or the image rectangle, has to reset
    // m_imageCachedScreenCoords, or the old quads are drawn again.
    if (screenCoords != m_imageCachedScreenCoords) {
        m_imageCachedScreenCoords = screenCoords;
        m_imageCoordsBuffer->clear();

        const Point topLeft(screenCoords.x1 + m_imageRect.x1, screenCoords.y1 + m_imageRect.y1);
        // A valid image rectangle is placed relative to the widget with its own size: at 4,6 in a
        // widget at 100,50 it lands at 104,56. Otherwise both corners of the widget move by the
        // same offset, so the image keeps the widget's size.
        const Rect dest = m_imageRect.isValid()
                              ? Rect(topLeft, m_imageRect.size())
                              : Rect(topLeft, Point(screenCoords.x2 + m_imageRect.x1, screenCoords.y2 + m_imageRect.y1));
        const int textureWidth = m_imageTexture->getWidth();
        const int textureHeight = m_imageTexture->getHeight();
        Rect src = m_imageClipRect.isValid() ? m_imageClipRect : Rect(0, 0, textureWidth, textureHeight);

        // Configured borders take precedence, and neither the fixed ratio nor the repeat switch is
        // then consulted. Without borders, a fixed ratio is cut from the whole texture and
        // replaces the clip.
        if (hasProp(PropImageBorderConfigured)) {
            addNineSlices(dest, src, region);
        } else {
            if (isImageFixedRatio())
                src = fixedRatioSource(textureWidth, textureHeight, dest.size());
            addImageRect(region, *m_imageCoordsBuffer, isImageRepeated(), dest, src);
        }
    }

    TexturePtr texture = m_imageTexture;
    // The frame is picked on each draw, outside the cached part, because the same quads serve all
    // the frames.
    if (m_imageTexture->isAnimatedTexture() && hasProp(PropImageIndividualAnimation))
        texture = static_cast<const AnimatedTexture&>(*m_imageTexture).get(m_imageAnimationFrame, m_imageAnimationTimer);

    g_drawPool.setDrawOrder(DrawOrder(m_imageDrawOrder));
    g_drawPool.addTexturedCoordsBuffer(texture, m_imageCoordsBuffer, m_imageColor);
    // The order set for this image is put back to First, so that it does not carry over to what is
    // drawn next.
    g_drawPool.setDrawOrder(DrawOrder::First);
}

// Rectangles include their second corner, hence the steps of one between neighbouring slices. With
// left and right borders of 10, a destination from 0 to 99 splits into 0 to 9, 10 to 89 and 90 to
// 99, and a source from 0 to 29 into 0 to 9, 10 to 19 and 20 to 29. Corners match their source in
// size and appear once; the 10-pixel middle repeats eight times across the 80 pixels.
void UIWidget::addNineSlices(const Rect& dest, const Rect& src, const AtlasRegion* region)
{
    const int top = m_imageBorder[0], right = m_imageBorder[1], bottom = m_imageBorder[2], left = m_imageBorder[3];
    const int dl = dest.x1, dt = dest.y1, dr = dest.x2, db = dest.y2;
    const int sl = src.x1, st = src.y1, sr = src.x2, sb = src.y2;
    CoordsBuffer& buffer = *m_imageCoordsBuffer;
    const auto slice = [&](int x1, int y1, int x2, int y2, int u1, int v1, int u2, int v2) {
        addImageRect(region, buffer, true, Rect(Point(x1, y1), Point(x2, y2)), Rect(Point(u1, v1), Point(u2, v2)));
    };

    // When the borders use up the destination exactly, as 10 and 10 do in a width of 20, the
    // product is 0 and no centre is added.
    if ((dest.width() - left - right) * (dest.height() - top - bottom) > 0)
        slice(dl + left, dt + top, dr - right, db - bottom, sl + left, st + top, sr - right, sb - bottom);
    // A border of 0 puts the second corner one pixel before the first, which makes its slices
    // empty.
    slice(dl, dt, dl + left - 1, dt + top - 1, sl, st, sl + left - 1, st + top - 1);
    slice(dl + left, dt, dr - right, dt + top - 1, sl + left, st, sr - right, st + top - 1);
    slice(dr - right + 1, dt, dr, dt + top - 1, sr - right + 1, st, sr, st + top - 1);
    slice(dl, dt + top, dl + left - 1, db - bottom, sl, st + top, sl + left - 1, sb - bottom);
    slice(dr - right + 1, dt + top, dr, db - bottom, sr - right + 1, st + top, sr, sb - bottom);
    slice(dl, db - bottom + 1, dl + left - 1, db, sl, sb - bottom + 1, sl + left - 1, sb);
    slice(dl + left, db - bottom + 1, dr - right, db, sl + left, sb - bottom + 1, sr - right, sb);
    slice(dr - right + 1, db - bottom + 1, dr, db, sr - right + 1, sb - bottom + 1, sr, sb);
}

void UIWidget::drawIcon(const Rect& screenCoords)
{
    if (!m_icon)
        return;

    Rect rect;
    if (m_iconRect.isValid()) {
        rect = m_iconRect.translated(screenCoords.topLeft());
    } else {
        // Differences between inclusive corners, so one less than the size: a 16-pixel clip gives
        // 15. In a widget from 0 to 99, right alignment starts at 84 and ends at 99, and centring
        // starts at 49 - 7 = 42 and ends at 57.
        const int a = m_iconClipRect.x2 - m_iconClipRect.x1;
        const int b = m_iconClipRect.y2 - m_iconClipRect.y1;
        const int sl = screenCoords.x1, st = screenCoords.y1, sr = screenCoords.x2, sb = screenCoords.y2;
        const int hx = (sl + sr) / 2 - a / 2;
        const int vy = (st + sb) / 2 - b / 2;
        Point topLeft;
        switch (m_iconAlign) {
        case Fw::AlignmentFlag::None:
        case Fw::AlignmentFlag::Center:
            topLeft = Point(hx, vy);
            break;
        case Fw::AlignmentFlag::TopLeft:
            topLeft = Point(sl, st);
            break;
        case Fw::AlignmentFlag::TopRight:
            topLeft = Point(sr - a, st);
            break;
        case Fw::AlignmentFlag::BottomLeft:
            topLeft = Point(sl, sb - b);
            break;
        case Fw::AlignmentFlag::BottomRight:
            topLeft = Point(sr - a, sb - b);
            break;
        case Fw::AlignmentFlag::TopCenter:
            topLeft = Point(hx, st);
            break;
        case Fw::AlignmentFlag::BottomCenter:
            topLeft = Point(hx, sb - b);
            break;
        case Fw::AlignmentFlag::LeftCenter:
            topLeft = Point(sl, vy);
            break;
        case Fw::AlignmentFlag::RightCenter:
            topLeft = Point(sr - a, vy);
            break;
        default:
            // Alignments outside the table (set by scripts) put the icon at the origin.
            break;
        }
        rect = Rect(topLeft, Point(topLeft.x + a, topLeft.y + b));
    }
    // The offset applies to both ways of placing the icon, by rectangle and by alignment.
    rect.translate(m_iconOffset);

    g_drawPool.setDrawOrder(DrawOrder(m_iconDrawOrder));
    g_drawPool.addTexturedRect(rect, m_icon, m_iconClipRect, m_iconColor);
    g_drawPool.setDrawOrder(DrawOrder::First);
}
