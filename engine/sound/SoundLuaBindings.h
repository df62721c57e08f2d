#pragma once

// The script face of sound: the table "g_sounds" and the classes "SoundSource",
// "CombinedSoundSource", "StreamSoundSource", "SoundChannel" and "SoundEffect". Registered once, on the main thread,
// after the script state and its class "LuaObject" exist, at the sound block's place in the registration order.
namespace soundbindings {

void registerSoundClasses();

} // namespace soundbindings
