#pragma once

// The game's face towards the application: for now its script registration, which publishes the
// game singletons, global functions and classes to the script state once at start-up (main thread,
// after the application's own registration, before the game setup is read). The draw hooks join it
// with the game session.
class Client
{
public:
    static void registerLuaFunctions();
};
