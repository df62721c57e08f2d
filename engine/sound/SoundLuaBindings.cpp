/*
 * Publishes the sound engine to Lua: the manager as a singleton table, and sources, channels and
 * effects as classes whose methods scripts call on objects. registerSoundClasses is the single
 * entry point and runs the four registration functions in turn. The strings are the names scripts
 * use, so changing one changes the script interface even when the C++ method keeps its name.
 */
#include "engine/sound/SoundLuaBindings.h"

#include "engine/script/LuaBinder.h"
#include "engine/sound/CombinedSoundSource.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundEffect.h"
#include "engine/sound/SoundManager.h"
#include "engine/sound/SoundSource.h"
#include "engine/sound/StreamSoundSource.h"

#include <memory>
#include <string_view>

namespace soundbindings {

namespace {

// Each function is bound together with the address of g_sounds, so scripts call it without passing
// an object. Scripts get their channels and effects from here, through getChannel and
// createSoundEffect.
void registerSoundManager()
{
    // The Lua table has the same name as the C++ object, but the two are separate: renaming the
    // object would leave scripts unaffected.
    constexpr std::string_view table = "g_sounds";
    g_lua.registerSingletonClass(table);
    g_lua.bindSingletonFunction(table, "preload", &SoundManager::preload, &g_sounds);
    g_lua.bindSingletonFunction(table, "play", &SoundManager::play, &g_sounds);
    g_lua.bindSingletonFunction(table, "getChannel", &SoundManager::getChannel, &g_sounds);
    g_lua.bindSingletonFunction(table, "stopAll", &SoundManager::stopAll, &g_sounds);
    g_lua.bindSingletonFunction(table, "enableAudio", &SoundManager::enableAudio, &g_sounds);
    g_lua.bindSingletonFunction(table, "disableAudio", &SoundManager::disableAudio, &g_sounds);
    g_lua.bindSingletonFunction(table, "setAudioEnabled", &SoundManager::setAudioEnabled, &g_sounds);
    g_lua.bindSingletonFunction(table, "isAudioEnabled", &SoundManager::isAudioEnabled, &g_sounds);
    g_lua.bindSingletonFunction(table, "setPosition", &SoundManager::setPosition, &g_sounds);
    g_lua.bindSingletonFunction(table, "createSoundEffect", &SoundManager::createSoundEffect, &g_sounds);
    g_lua.bindSingletonFunction(table, "isEaxEnabled", &SoundManager::isEaxEnabled, &g_sounds);
    g_lua.bindSingletonFunction(table, "loadClientFiles", &SoundManager::loadClientFiles, &g_sounds);
    g_lua.bindSingletonFunction(table, "getAudioFileNameById", &SoundManager::getAudioFileNameById, &g_sounds);
}

// SoundSource is registered before the two classes that name it as their base, and those bind no
// methods of their own.
void registerSoundSources()
{
    g_lua.registerClass<SoundSource>();
    // Gives scripts a plain SoundSource owned by a shared pointer; the two derived classes have no
    // such function here.
    g_lua.bindClassStaticFunction<SoundSource>("create", [] { return std::make_shared<SoundSource>(); });
    g_lua.bindClassMemberFunction<SoundSource>("setName", &SoundSource::setName);
    g_lua.bindClassMemberFunction<SoundSource>("play", &SoundSource::play);
    g_lua.bindClassMemberFunction<SoundSource>("stop", &SoundSource::stop);
    g_lua.bindClassMemberFunction<SoundSource>("isPlaying", &SoundSource::isPlaying);
    g_lua.bindClassMemberFunction<SoundSource>("setGain", &SoundSource::setGain);
    g_lua.bindClassMemberFunction<SoundSource>("setPosition", &SoundSource::setPosition);
    g_lua.bindClassMemberFunction<SoundSource>("setVelocity", &SoundSource::setVelocity);
    g_lua.bindClassMemberFunction<SoundSource>("setFading", &SoundSource::setFading);
    g_lua.bindClassMemberFunction<SoundSource>("setLooping", &SoundSource::setLooping);
    g_lua.bindClassMemberFunction<SoundSource>("setRelative", &SoundSource::setRelative);
    g_lua.bindClassMemberFunction<SoundSource>("setReferenceDistance", &SoundSource::setReferenceDistance);
    g_lua.bindClassMemberFunction<SoundSource>("setEffect", &SoundSource::setEffect);
    g_lua.bindClassMemberFunction<SoundSource>("removeEffect", &SoundSource::removeEffect);
    g_lua.registerClass<CombinedSoundSource, SoundSource>();
    g_lua.registerClass<StreamSoundSource, SoundSource>();
}

// update is left out, as the manager's poll drives it. A member pointer does not carry the default
// arguments of the header, so the zeros declared there for fade time, gain and pitch do not apply
// by themselves to a call from Lua.
void registerSoundChannel()
{
    g_lua.registerClass<SoundChannel>();
    g_lua.bindClassMemberFunction<SoundChannel>("play", &SoundChannel::play);
    g_lua.bindClassMemberFunction<SoundChannel>("stop", &SoundChannel::stop);
    g_lua.bindClassMemberFunction<SoundChannel>("enqueue", &SoundChannel::enqueue);
    g_lua.bindClassMemberFunction<SoundChannel>("enable", &SoundChannel::enable);
    g_lua.bindClassMemberFunction<SoundChannel>("disable", &SoundChannel::disable);
    g_lua.bindClassMemberFunction<SoundChannel>("setGain", &SoundChannel::setGain);
    g_lua.bindClassMemberFunction<SoundChannel>("getGain", &SoundChannel::getGain);
    g_lua.bindClassMemberFunction<SoundChannel>("setEnabled", &SoundChannel::setEnabled);
    g_lua.bindClassMemberFunction<SoundChannel>("isEnabled", &SoundChannel::isEnabled);
    g_lua.bindClassMemberFunction<SoundChannel>("getId", &SoundChannel::getId);
}

// Only the choice of preset is open to scripts; init and the object names stay on the C++ side.
void registerSoundEffect()
{
    g_lua.registerClass<SoundEffect>();
    g_lua.bindClassMemberFunction<SoundEffect>("setPreset", &SoundEffect::setPreset);
}

} // namespace

// Needs g_lua ready to accept registrations, and has to run before any script that uses these
// names.
void registerSoundClasses()
{
    registerSoundManager();
    registerSoundSources();
    registerSoundEffect();
    registerSoundChannel();
}

} // namespace soundbindings
