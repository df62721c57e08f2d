#include "engine/sound/VorbisHeaderCheck.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The three headers of the stream a link decodes, taken one packet at a time.
class LinkHeaders
{
public:
    explicit LinkHeaders(int serial) : m_serial(serial)
    {
        ogg_stream_init(&m_stream, serial);
        vorbis_info_init(&m_info);
        vorbis_comment_init(&m_comment);
    }
    ~LinkHeaders()
    {
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
        ogg_stream_clear(&m_stream);
    }
    LinkHeaders(const LinkHeaders&) = delete;
    LinkHeaders& operator=(const LinkHeaders&) = delete;

    int serial() const { return m_serial; }
    bool complete() const { return m_headers == 3; }
    bool failed() const { return m_failed; }

    // Takes the page's packets as headers until the third; after it, sets a decoder up once to
    // see that the codebooks build.
    void add(ogg_page& page)
    {
        if (m_failed || complete())
            return;
        ogg_stream_pagein(&m_stream, &page);
        ogg_packet packet;
        while (!m_failed && !complete()) {
            const int result = ogg_stream_packetout(&m_stream, &packet);
            if (result == 0)
                return;
            // A gap among the headers, or a header libvorbis refuses.
            if (result < 0 || vorbis_synthesis_headerin(&m_info, &m_comment, &packet) != 0) {
                m_failed = true;
                return;
            }
            ++m_headers;
        }
        vorbis_dsp_state decoder;
        if (vorbis_synthesis_init(&decoder, &m_info) != 0) {
            m_failed = true;
            return;
        }
        vorbis_dsp_clear(&decoder);
    }

private:
    int m_serial;
    ogg_stream_state m_stream;
    vorbis_info m_info;
    vorbis_comment m_comment;
    int m_headers = 0;
    bool m_failed = false;
};

// Whether the first packet on a link's first page marks a Vorbis stream.
bool startsVorbis(ogg_page& page)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, ogg_page_serialno(&page));
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    const bool vorbis = ogg_stream_packetout(&stream, &packet) == 1 && vorbis_synthesis_idheader(&packet) == 1;
    ogg_stream_clear(&stream);
    return vorbis;
}

} // namespace

bool VorbisHeaderCheck::decodes(const uint8_t* bytes, size_t size)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The link being read: whether its first pages are still coming, their serial numbers, and
    // its Vorbis stream.
    bool inFirstPages = false;
    bool sawLink = false;
    std::vector<int> firstSerials;
    std::optional<LinkHeaders> link;
    int lastSerial = 0;
    bool good = true;
    // Fed in slices, so that the copy the page reader keeps stays small beside the file.
    constexpr size_t slice = 64 * 1024;
    for (size_t offset = 0; good && offset < size;) {
        const size_t length = std::min(slice, size - offset);
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(length));
        if (!buffer)
            break;
        std::memcpy(buffer, bytes + offset, length);
        ogg_sync_wrote(&sync, static_cast<long>(length));
        offset += length;

        ogg_page page;
        while (good) {
            const int result = ogg_sync_pageout(&sync, &page);
            if (result == 0)
                break;
            if (result < 0)
                continue;
            if (ogg_page_bos(&page)) {
                if (!inFirstPages) {
                    // A new link: the one before must have had its whole set of headers.
                    if (sawLink && !(link && link->complete()))
                        good = false;
                    link.reset();
                    firstSerials.clear();
                    inFirstPages = sawLink = true;
                }
                // Two first pages of one stream in a link: the decoder refuses the link.
                const int serial = ogg_page_serialno(&page);
                if (std::find(firstSerials.begin(), firstSerials.end(), serial) != firstSerials.end())
                    good = false;
                firstSerials.push_back(serial);
                if (!link && startsVorbis(page))
                    link.emplace(ogg_page_serialno(&page));
            } else if (inFirstPages) {
                inFirstPages = false;
                if (!link)
                    good = false;
            }
            lastSerial = ogg_page_serialno(&page);
            if (link && ogg_page_serialno(&page) == link->serial()) {
                link->add(page);
                good = good && !link->failed();
            }
        }
    }
    ogg_sync_clear(&sync);
    // A file with no link at all is left to the decoder, which refuses it. The decoder looks for
    // the end of the last link from the last page; one of a stream the link did not start fails.
    if (!sawLink)
        return good;
    return good && link && link->complete() &&
           std::find(firstSerials.begin(), firstSerials.end(), lastSerial) != firstSerials.end();
}
