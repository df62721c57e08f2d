#pragma once

// What the entry point hands the application at start: the polymorphic base of the contexts the
// game layer fills (the graphical context adds the sprite size and the game's draw interface).
// Built on the main thread by the entry point; the application owns it from init on.
class ApplicationContext
{
public:
    ApplicationContext() = default;
    virtual ~ApplicationContext() = default;
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;
};
