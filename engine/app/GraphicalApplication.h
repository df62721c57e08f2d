#pragma once

#include "engine/app/Application.h"

// The program's application, g_app: the framework base plus the window, graphics, user interface
// and sound around it, and the two loops. Built by static initialisation; init, run, deinit and
// terminate run on the main thread, poll on the logic thread while the loops run.
// Without a window the loops behave as they do for a hidden one: they poll every 10 ms and draw
// nothing. The window, UI root, graphics and sound join at the places marked in the source.
class GraphicalApplication : public Application
{
public:
    void init(std::vector<std::string>& args, ApplicationContext* context) override;
    void deinit() override;
    void terminate() override;
    void run() override;
    void poll() override;

    // One main-thread poll: the clock, g_mainDispatcher and the window.
    void mainPoll();
};

extern GraphicalApplication g_app;
