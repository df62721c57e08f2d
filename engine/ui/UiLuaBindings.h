#pragma once

// The script face of the widgets: the class "UIWidget" and, as they are built, the layout and
// widget classes. Registered once on the main thread after the singleton "g_shaders", at the
// UI's place in the application's registration order.
namespace uibindings {

// "UIWidget", the layout classes and "UIQrCode".
void registerWidgetClasses();
// "UIParticles", after the particle classes of the graphics.
void registerParticleWidgetClass();
// The singleton "g_ui", after "g_textures" and before "g_html".
void registerUIManager();
// The singleton "g_html", after "g_ui" and before "g_fonts".
void registerHtmlManager();

} // namespace uibindings
