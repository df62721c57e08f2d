#include "engine/app/ServiceHooks.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/GraphicsLuaBindings.h"
#include "engine/net/CryptBlockKey.h"
#include "engine/net/Http.h"
#include "engine/net/HttpResult.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/net/RsaBlockKey.h"
#include "engine/net/NetworkContext.h"
#include "engine/net/ProxyManager.h"
#include "engine/resources/ResourceManager.h"
#include "engine/ui/UiLuaBindings.h"

#include <utility>

namespace servicehooks {

void installNetwork()
{
    static const CryptBlockKey cryptKey;
    rsablock::setKey(&cryptKey);
    Application::ServiceHooks hooks;
    hooks.poll = &netcontext::poll;
    hooks.registerLuaFunctions = &netbindings::registerNetworkClasses;
    hooks.luaStep = Application::LuaStep::Network;
    hooks.terminate = &netcontext::terminate;
    hooks.startThread = [] { g_proxy.init(); };
    hooks.joinThread = [] { g_proxy.terminate(); };
    // A second call adds nothing: hooks joined twice would register the classes twice.
    static bool joined = false;
    if (!std::exchange(joined, true))
        g_app.addServiceHooks(std::move(hooks));
}

void installGraphics()
{
    // Paths a pool's drawing code names are resolved from the root, not from the script directory.
    g_resources.setDrawPoolPreparingQuery([] { return g_drawPool.getCurrentType() != DrawPoolType::Last; });
    Application::ServiceHooks hooks;
    hooks.registerLuaFunctions = [] {
        graphicsbindings::registerGraphicsSingletons();
        uibindings::registerUIManager();
        uibindings::registerHtmlManager();
        graphicsbindings::registerFontManager();
        graphicsbindings::registerParticleManager();
        graphicsbindings::registerShaderManager();
        // The widget classes stand between the shader singleton and the shader classes.
        uibindings::registerWidgetClasses();
        graphicsbindings::registerShaderClasses();
        graphicsbindings::registerParticleClasses();
        uibindings::registerParticleWidgetClass();
    };
    // A second call adds nothing: hooks joined twice would register the classes twice.
    static bool joined = false;
    if (!std::exchange(joined, true))
        g_app.addServiceHooks(std::move(hooks));
}

void installHttp(Http& http)
{
    g_resources.setDownloadLookup([&http](const std::string& path) -> std::shared_ptr<const std::string> {
        const HttpResultPtr record = http.getDownload(path);
        // The body outlives its record and the cache's entry while a reader holds it.
        return record ? record->download : nullptr;
    });
}

} // namespace servicehooks
