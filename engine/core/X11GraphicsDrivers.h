#pragma once

// Under LeakSanitizer, keeps the OpenGL drivers GLX has loaded ("*_dri.so") mapped until the process
// exits; otherwise does nothing. The window calls it on the main thread once its GLX context exists.
// A driver keeps allocations for the life of the process behind its own static pointers and is
// unloaded when the display closes, after which the leak check at exit would report those blocks as
// leaks of an unknown module; kept mapped, its data is a root like that of any loaded library.
void keepGraphicsDriversLoadedForLeakCheck();
