#pragma once

#include "engine/ui/UIWidget.h"

#include <string>
#include <string_view>

// A widget that shows a text as a QR code: the text is encoded in one segment at error-correction
// level medium (raised while the data still fits), one pixel per module with a light margin of
// `codeBorder` modules, and the picture becomes the widget's image. Used on the thread that runs
// the UI.
class UIQrCode : public UIWidget
{
public:
    // Logged when a text gives no image: the text, then the encoder's reason or BorderLeavesNoPixels.
    static constexpr std::string_view EncodeFailed = "Failed to encode qr-code: '{}': {}";
    static constexpr std::string_view BorderLeavesNoPixels = "a border of {} leaves no pixels of a {} x {} symbol";

    static std::shared_ptr<UIQrCode> create() { return std::make_shared<UIQrCode>(); }
    ~UIQrCode() override;

    void parseCustomStyle(const QMMLNodePtr& styleNode) override;

    // Shows `text` encoded with the given border (the stored border is not changed); an empty text
    // removes the image.
    void setCode(const std::string& text, int border);
    void setCodeBorder(int border);
    const std::string& getCode() const { return m_code; }
    int getCodeBorder() const { return m_codeBorder; }

private:
    std::string m_code;
    int m_codeBorder = 1;
};
