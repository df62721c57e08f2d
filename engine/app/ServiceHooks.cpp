#include "engine/app/ServiceHooks.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/GraphicsLuaBindings.h"
#include "engine/net/CryptBlockKey.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/net/RsaBlockKey.h"
#include "engine/net/NetworkContext.h"
#include "engine/net/ProxyManager.h"
#include "engine/resources/ResourceManager.h"
#include "engine/ui/UiLuaBindings.h"

namespace servicehooks {

void installNetwork()
{
    static const CryptBlockKey cryptKey;
    rsablock::setKey(&cryptKey);
    Application::ServiceHooks hooks;
    hooks.poll = &netcontext::poll;
    hooks.registerLuaFunctions = &netbindings::registerNetworkClasses;
    hooks.terminate = &netcontext::terminate;
    hooks.startThread = [] { g_proxy.init(); };
    hooks.joinThread = [] { g_proxy.terminate(); };
    g_app.addServiceHooks(std::move(hooks));
}

void installGraphics()
{
    // Paths a pool's drawing code names are resolved from the root, not from the script directory.
    g_resources.setDrawPoolPreparingQuery([] { return g_drawPool.getCurrentType() != DrawPoolType::Last; });
    Application::ServiceHooks hooks;
    hooks.registerLuaFunctions = [] {
        graphicsbindings::registerGraphicsSingletons();
        graphicsbindings::registerFontManager();
        graphicsbindings::registerParticleManager();
        graphicsbindings::registerShaderManager();
        // The widget classes stand between the shader singleton and the shader classes.
        uibindings::registerWidgetClasses();
        graphicsbindings::registerShaderClasses();
        graphicsbindings::registerParticleClasses();
    };
    g_app.addServiceHooks(std::move(hooks));
}

} // namespace servicehooks
