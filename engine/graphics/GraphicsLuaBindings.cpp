/*
 * Publishes the graphics managers and a few graphics classes to Lua by filling the global binder
 * g_lua. Each function first registers its singleton or class and then attaches functions to it; a
 * singleton's name is repeated as a string that has to match on each line. Managers are mostly
 * bound as a member pointer plus the address of one global object, so a script call lands on that
 * object. Lambdas stand in where a member pointer would not do: for work handed to the main
 * thread, for a result that is converted first and for making an object.
 */
#include "engine/graphics/GraphicsLuaBindings.h"

#include "engine/core/EventDispatcher.h"
#include "engine/graphics/FontManager.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/ParticleEffectType.h"
#include "engine/graphics/ParticleManager.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/graphics/TextureManager.h"
#include "engine/script/LuaBinder.h"

#include <map>

namespace graphicsbindings {

// Scripts get only getters of g_graphics: init, terminate and both setters are left unbound, so
// the viewport size and the texture limit cannot be changed through this table.
void registerGraphicsSingletons()
{
    g_lua.registerSingletonClass("g_graphics");
    g_lua.bindSingletonFunction("g_graphics", "getViewportSize", &Graphics::getViewportSize, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getVendor", &Graphics::getVendor, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getRenderer", &Graphics::getRenderer, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getVersion", &Graphics::getVersion, &g_graphics);

    g_lua.registerSingletonClass("g_textures");
    g_lua.bindSingletonFunction("g_textures", "preload", &TextureManager::preload, &g_textures);
    g_lua.bindSingletonFunction("g_textures", "clearCache", &TextureManager::clearCache, &g_textures);
    g_lua.bindSingletonFunction("g_textures", "liveReload", &TextureManager::liveReload, &g_textures);
}

void registerFontManager()
{
    g_lua.registerSingletonClass("g_fonts");
    g_lua.bindSingletonFunction("g_fonts", "clearFonts", &FontManager::clearFonts, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "importFont", &FontManager::importFont, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "fontExists", &FontManager::fontExists, &g_fonts);
}

// The member pointers are passed without a cast, which works only while each of these
// ShaderManager names has a single overload. The clear function merely queues the work on
// g_mainDispatcher, so a script must not count on the registry being empty when the call returns.
void registerShaderManager()
{
    g_lua.registerSingletonClass("g_shaders");
    g_lua.bindSingletonFunction("g_shaders", "createShader", &ShaderManager::createShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createFragmentShader", &ShaderManager::createFragmentShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createFragmentShaderFromCode",
                                &ShaderManager::createFragmentShaderFromCode, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupMapShader", &ShaderManager::setupMapShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupItemShader", &ShaderManager::setupItemShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupOutfitShader", &ShaderManager::setupOutfitShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupMountShader", &ShaderManager::setupMountShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "addMultiTexture", &ShaderManager::addMultiTexture, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "getShader", &ShaderManager::getShader, &g_shaders);
    // The registry belongs to the main thread, which owns the GL context.
    g_lua.registerClassMemberFunction(
        "g_shaders", "clear", luabinder::bind_fun([] { g_mainDispatcher.addEvent([] { g_shaders.clear(); }); }));
}

void registerShaderClasses()
{
    g_lua.registerClass<ShaderProgram>();
    // Registered with the base class of every script object: the program class has no functions.
    g_lua.registerClass<PainterShaderProgram>();
    // Called on a program object the script holds, whereas the g_shaders function of the same name
    // goes through the manager.
    g_lua.bindClassMemberFunction<PainterShaderProgram>("addMultiTexture", &PainterShaderProgram::addMultiTexture);
}

void registerParticleManager()
{
    g_lua.registerSingletonClass("g_particles");
    g_lua.bindSingletonFunction("g_particles", "importParticle", &ParticleManager::importParticle, &g_particles);
    // Scripts receive the registry as a table of name to type.
    g_lua.registerClassMemberFunction("g_particles", "getEffectsTypes", luabinder::bind_fun([] {
                                          const auto& types = g_particles.getEffectsTypes();
                                          // The copy no longer depends on the registry's
                                          // container, but its entries are shared pointers, so the
                                          // script still reaches the very same effect types.
                                          return std::map<std::string, ParticleEffectTypePtr>(types.begin(),
                                                                                              types.end());
                                      }));
    g_lua.bindSingletonFunction("g_particles", "terminate", &ParticleManager::terminate, &g_particles);
}

void registerParticleClasses()
{
    g_lua.registerClass<ParticleEffectType>();
    // A constructor has no address to bind, so a lambda makes the object and returns it under
    // shared ownership.
    g_lua.bindClassStaticFunction<ParticleEffectType>("create", [] { return std::make_shared<ParticleEffectType>(); });
    g_lua.bindClassMemberFunction<ParticleEffectType>("getName", &ParticleEffectType::getName);
    g_lua.bindClassMemberFunction<ParticleEffectType>("getDescription", &ParticleEffectType::getDescription);
}

} // namespace graphicsbindings
