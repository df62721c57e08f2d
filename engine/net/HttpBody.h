#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes of an HTTP answer, in pages of their own: the session reads straight into the room
// behind the data, and the finished result adopts the same pages. Growing moves the pages
// (mremap) instead of copying them, and room is never written before the data lands in it; a
// large buffer asks for huge pages over the whole of it.
// Moved between owners; a copy (a snapshot of a result) takes pages of its own. Written by one
// thread at a time (the HTTP thread until the session is done with it).
class HttpBody
{
public:
    HttpBody() = default;
    ~HttpBody();
    HttpBody(HttpBody&& other) noexcept;
    HttpBody& operator=(HttpBody&& other) noexcept;
    HttpBody(const HttpBody& other);
    HttpBody& operator=(const HttpBody& other);

    const char* data() const { return m_data; }
    char* data() { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    std::string_view view() const { return {m_data, m_size}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    std::size_t find(std::string_view needle, std::size_t from = 0) const { return view().find(needle, from); }

    // Room for at least `capacity` bytes, keeping the data; false, changing nothing, when the
    // system refuses the memory.
    bool reserve(std::size_t capacity);
    // The first `size` bytes are data; those past the old size must have been written.
    void setSize(std::size_t size);
    // Drops the first `count` data bytes, moving the rest to the front.
    void erasePrefix(std::size_t count);
    // Gives back the pages past the data.
    void fit();
    // Gives the pages back.
    void clear();

    friend bool operator==(const HttpBody& body, std::string_view text) { return body.view() == text; }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
