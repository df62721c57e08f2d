#pragma once

// Hook-ups of the services above the script engine into the application: each joins its poll,
// its script classes and its tear-down to g_app. The entry point calls them on the main thread
// before the application's init; the services themselves know nothing of the application. Each
// joins its hooks to g_app once per process: a later call only redoes its settings.
class Http;

namespace servicehooks {

// The network context: polled by the logic loop, its classes in the script API, stopped at exit,
// the login block's key taken from the crypt services, and the relay thread started with the
// application and joined at its end.
void installNetwork();

// The graphics and the UI: the singletons from "g_graphics" to "g_shaders" ("g_ui" and "g_html"
// among them), then the widget, layout, shader program, particle and particle widget classes in
// the script API; and the layouts behind the widgets.
void installGraphics();

// The HTTP download cache behind the resource manager's "/downloads" directory (and so behind the
// texture manager's downloaded images): the entry point passes g_http, and starts and stops it itself.
void installHttp(Http& http);

} // namespace servicehooks
