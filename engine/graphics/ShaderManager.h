#pragma once

#include "engine/graphics/PainterShaderProgram.h"

#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The registry of named shader programs with small numeric ids, g_shaders. Scripts create and
// configure programs through it; every GL operation is posted to the main thread, which alone
// writes the registry. Drawing threads look programs up by name or id at the same time, so the
// registry is guarded by a reader-writer lock.
class ShaderManager
{
public:
    void createShader(const std::string& name, bool useFramebuffer);
    void createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer);
    void createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer);
    void setupMapShader(const std::string& name);
    void setupItemShader(const std::string& name);
    void setupOutfitShader(const std::string& name);
    void setupMountShader(const std::string& name);
    void addMultiTexture(const std::string& name, const std::string& file);

    PainterShaderProgramPtr getShader(const std::string& name) const;
    PainterShaderProgramPtr getShaderById(uint8_t id) const;
    // Keeps the program already registered under a taken name.
    void putShader(const std::string& name, const PainterShaderProgramPtr& program);
    void clear();

private:
    // Main thread: builds a program from the textured vertex stage and a fragment stage read from
    // `file` or given as `code`.
    void buildProgram(const std::string& name, const std::string& file, const std::string& code, bool fromFile,
                      bool useFramebuffer);
    void locateUniforms(const std::string& name, std::initializer_list<std::pair<int, const char*>> uniforms);

    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::string, PainterShaderProgramPtr> m_shaders;
    std::vector<PainterShaderProgramPtr> m_shadersVector;
};

extern ShaderManager g_shaders;
