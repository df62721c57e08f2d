/*
 * Answers the questions litehtml asks while it parses and lays out a page, using constants and the
 * stored viewport size, and leaves the drawing, loading and interaction callbacks empty. The
 * constructor fills the context with the master stylesheet, load() passes that context and the
 * container itself to the parser, and layout then calls back for fonts, text widths and image
 * sizes. The document keeps plain pointers to both, so the container must outlive what load()
 * returns.
 */
#pragma once

#include <litehtml/litehtml.h>

#include <cstring>
#include <string>

// The document container that the HTML layout benchmarks hand to litehtml, the peer they are
// measured against: fixed font metrics (every byte of text 8 pixels wide, lines 16 pixels high),
// no images, and nothing drawn, so that a render measures the layout alone. One per document;
// the benchmark's thread only.
class LiteHtmlContainer final : public litehtml::document_container
{
public:
    static constexpr int kGlyphWidth = 8;
    // Doubles as the default font size, so a change here also alters lengths given in em.
    static constexpr int kLineHeight = 16;

    // Block, inline and table displays of the elements the generated documents use, without the
    // margins a browser's own sheet would add.
    static constexpr const char* kMasterCss = "html, body, div, p { display: block; }"
                                              "span, b, i { display: inline; }"
                                              "table { display: table; border-collapse: separate; }"
                                              "thead { display: table-header-group; }"
                                              "tbody { display: table-row-group; }"
                                              "tfoot { display: table-footer-group; }"
                                              "tr { display: table-row; }"
                                              "td, th { display: table-cell; }"
                                              "head, style, script, title { display: none; }";

    explicit LiteHtmlContainer(int viewportWidth, int viewportHeight = 100000)
        : m_viewportWidth(viewportWidth), m_viewportHeight(viewportHeight)
    {
        // Must come before load(), because parsing takes its default displays from this context;
        // without the sheet, a div or td would fall back to inline.
        m_context.load_master_stylesheet(kMasterCss);
    }
    ~LiteHtmlContainer() = default;

    // Parses the document with this container; render(width) then lays it out.
    litehtml::document::ptr load(const std::string& html)
    {
        return litehtml::document::createFromUTF8(html.c_str(), this, &m_context);
    }

    litehtml::uint_ptr create_font(const litehtml::tchar_t*, int, int, litehtml::font_style, unsigned int,
                                   litehtml::font_metrics* metrics) override
    {
        if (metrics) {
            metrics->height = kLineHeight;
            // Ascent and descent add up to the line height, 13 + 3 = 16; keep them in step with
            // kLineHeight.
            metrics->ascent = 13;
            metrics->descent = 3;
            metrics->x_height = 8;
            metrics->draw_spaces = false;
        }
        // One handle serves every request, since size, weight and style are ignored: bold or
        // larger text measures like plain text. Nothing is allocated, so delete_font has nothing
        // to release.
        return 1;
    }
    void delete_font(litehtml::uint_ptr) override {}
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override
    {
        // Counts bytes, not characters: "abc" is 24 pixels wide, while a two-byte UTF-8 letter
        // alone takes 16.
        return static_cast<int>(std::strlen(text)) * kGlyphWidth;
    }
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
                   const litehtml::position&) override
    {
    }
    // Multiplying before dividing keeps the integer result close: 12 pt gives 1152 / 72 = 16, and
    // 10 pt gives 13, rounded down. Dividing first would turn the factor into 1.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return kLineHeight; }
    const litehtml::tchar_t* get_default_font_name() const override { return "fixed"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& size) override
    {
        // An image takes up no room unless the page's own styles or attributes size it.
        size.width = 0;
        size.height = 0;
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
    void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override {}
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    // Text stays as written, so its byte count, and with it the measured width, does not change.
    void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override
    {
        client.x = 0;
        client.y = 0;
        client.width = m_viewportWidth;
        client.height = m_viewportHeight;
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override
    {
        // Null tells litehtml to build its own element for the tag.
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override
    {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = m_viewportWidth;
        media.height = media.device_height = m_viewportHeight;
        media.color = 8;
        // Matches the 96 pixels per inch that pt_to_px assumes.
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override
    {
        language = "en";
        culture.clear();
    }

private:
    litehtml::context m_context;
    int m_viewportWidth;
    int m_viewportHeight;
};
