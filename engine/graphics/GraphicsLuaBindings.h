#pragma once

// The script face of the graphics: the singletons "g_graphics", "g_textures", "g_fonts",
// "g_particles" and "g_shaders" and the classes "ShaderProgram", "PainterShaderProgram" and
// "ParticleEffectType". Each is registered once,
// on the main thread, after the script state and its class "LuaObject" exist, at the graphics'
// place in the application's registration order.
namespace graphicsbindings {

void registerGraphicsSingletons();
void registerFontManager();
void registerShaderManager();
void registerShaderClasses();
void registerParticleManager();
void registerParticleClasses();

} // namespace graphicsbindings
