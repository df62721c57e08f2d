/*
 * Encodes a text as a QR symbol and paints it, pixel by pixel, into an image that becomes the
 * widget's texture. Style keys and setCodeBorder both lead to setCode, which does all the work and
 * replaces or removes the picture. The text and border are kept, so that either can change and the
 * symbol be built again from the other.
 */
#include "engine/ui/UIQrCode.h"

#include "engine/core/Color.h"
#include "engine/core/Logger.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Texture.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIStyleKeyTable.h"

#include <fmt/core.h>
#include <qrcodegen/qrcodegen.hpp>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// The one segment of a text: numeric for digits only, alphanumeric within the QR alphanumeric
// set, bytes otherwise.
qrcodegen::QrSegment segmentOf(const std::string& text)
{
    const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        return qrcodegen::QrSegment::makeNumeric(text.c_str());
    constexpr std::string_view alphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    const bool inSet =
        std::all_of(text.begin(), text.end(), [&](char c) { return alphanumeric.find(c) != std::string_view::npos; });
    if (inSet)
        return qrcodegen::QrSegment::makeAlphanumeric(text.c_str());
    return qrcodegen::QrSegment::makeBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace

UIQrCode::~UIQrCode() = default;

void UIQrCode::parseCustomStyle(const QMMLNodePtr& styleNode)
{
    // Keys take effect in order: "code" uses the border known so far, and a later "code-border"
    // builds the symbol again.
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        if (node->tag() == "code") {
            setCode(node->value<std::string>(), m_codeBorder);
        } else if (node->tag() == "code-border") {
            m_codeBorder = node->value<int>();
            setCode(m_code, m_codeBorder);
        }
    });
}

void UIQrCode::setCode(const std::string& text, int border)
{
    if (text.empty()) {
        m_imageTexture = nullptr;
        m_imageCachedScreenCoords = Rect();
        m_code.clear();
        return;
    }
    // Stored before encoding, so a text that fails is still kept and is tried again when the
    // border changes.
    m_code = text;

    ImagePtr image;
    try {
        // Any symbol version from 1 to 40 may be used, and a mask of -1 lets the encoder choose
        // one.
        const qrcodegen::QrCode code =
            qrcodegen::QrCode::encodeSegments({segmentOf(text)}, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, true);
        const int size = code.getSize();
        // A 21-module symbol with border 1 gives 23 pixels a side; with border -11 it gives -1,
        // which is refused below.
        const int side = size + 2 * border;
        if (side <= 0)
            throw std::invalid_argument(fmt::format(fmt::runtime(BorderLeavesNoPixels), border, size, size));
        image = std::make_shared<Image>(Size(side, side));
        std::vector<uint8_t>& pixels = image->getPixels();
        const auto put = [&](int x, int y, const Color& color) {
            // A negative border crops the symbol: with -2, module 0 lands at -2 and is skipped
            // instead of being written outside the buffer.
            if (x < 0 || y < 0 || x >= side || y >= side)
                return;
            // Four bytes per pixel, row by row: with side 23, pixel (2, 1) starts at byte (23 + 2)
            // * 4 = 100.
            uint8_t* p = &pixels[(size_t(y) * size_t(side) + size_t(x)) * 4];
            p[0] = color.r();
            p[1] = color.g();
            p[2] = color.b();
            p[3] = color.a();
        };
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                put(x, y, Color::white);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (code.getModule(x, y))
                    put(x + border, y + border, Color::black);
    } catch (const std::exception& e) {
        g_logger.error(fmt::runtime(EncodeFailed), text, e.what());
        m_imageTexture = nullptr;
        m_imageCachedScreenCoords = Rect();
        return;
    }

    m_imageTexture = std::make_shared<Texture>(image, false, false);
    m_imageCachedScreenCoords = Rect();
    sizeToImage();
}

void UIQrCode::setCodeBorder(int border)
{
    m_codeBorder = border;
    setCode(m_code, border);
}
