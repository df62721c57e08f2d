#pragma once

#include "engine/core/Size.h"

#include <atomic>
#include <cstdint>
#include <string>

// The graphics device, g_graphics: sets OpenGL up through GLEW once the window's context is
// current and records what the driver reports (vendor, renderer, version, extensions, the
// largest texture side, the alpha bits of the window's colour buffer) and the viewport size.
// init and terminate run on the main thread; the initialised flag is read by destructors of
// GL-owning objects on any thread before they post GL deletions. The viewport size is set on the
// logic thread and read on the main thread: both sides of it travel as one atomic word.
class Graphics
{
public:
    // Fatal when GLEW cannot start.
    void init();
    // Clears the initialised flag: GL objects released afterwards post no GL work.
    void terminate();

    bool isInitialized() const { return m_initialized.load(std::memory_order_acquire); }

    std::string getVendor() const { return m_vendor; }
    std::string getRenderer() const { return m_renderer; }
    std::string getVersion() const { return m_version; }
    // The driver's GL_EXTENSIONS text: extension names separated by spaces.
    std::string getExtensions() const { return m_extensions; }
    int getAlphaBits() const { return m_alphaBits; }
    Size getViewportSize() const;
    void setViewportSize(const Size& size);

    int getMaxTextureSize() const { return m_maxTextureSize.load(std::memory_order_relaxed); }
    // Caps the texture side below what the driver reports; init keeps a smaller recorded value.
    void setMaxTextureSize(int size) { m_maxTextureSize.store(size, std::memory_order_relaxed); }

    // True when the driver offers glGenerateMipmap (core, ARB or EXT framebuffer objects).
    bool canGenerateMipmaps() const { return m_generateMipmaps; }

private:
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
    std::string m_extensions;
    // Width in the high half, height in the low half.
    std::atomic<uint64_t> m_viewportSize{~uint64_t(0)};
    std::atomic<int> m_maxTextureSize{-1};
    std::atomic<bool> m_initialized{false};
    int m_alphaBits = 0;
    bool m_generateMipmaps = false;
};

extern Graphics g_graphics;
