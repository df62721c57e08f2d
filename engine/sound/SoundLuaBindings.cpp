#include "engine/sound/SoundLuaBindings.h"

#include "engine/script/LuaBinder.h"
#include "engine/sound/CombinedSoundSource.h"
#include "engine/sound/SoundManager.h"
#include "engine/sound/SoundSource.h"
#include "engine/sound/StreamSoundSource.h"

#include <memory>
#include <string_view>

namespace soundbindings {

namespace {

void registerSoundManager()
{
    constexpr std::string_view table = "g_sounds";
    g_lua.registerSingletonClass(table);
    g_lua.bindSingletonFunction(table, "preload", &SoundManager::preload, &g_sounds);
    g_lua.bindSingletonFunction(table, "play", &SoundManager::play, &g_sounds);
    g_lua.bindSingletonFunction(table, "stopAll", &SoundManager::stopAll, &g_sounds);
    g_lua.bindSingletonFunction(table, "enableAudio", &SoundManager::enableAudio, &g_sounds);
    g_lua.bindSingletonFunction(table, "disableAudio", &SoundManager::disableAudio, &g_sounds);
    g_lua.bindSingletonFunction(table, "setAudioEnabled", &SoundManager::setAudioEnabled, &g_sounds);
    g_lua.bindSingletonFunction(table, "isAudioEnabled", &SoundManager::isAudioEnabled, &g_sounds);
    g_lua.bindSingletonFunction(table, "setPosition", &SoundManager::setPosition, &g_sounds);
}

void registerSoundSources()
{
    g_lua.registerClass<SoundSource>();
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
    g_lua.registerClass<CombinedSoundSource, SoundSource>();
    g_lua.registerClass<StreamSoundSource, SoundSource>();
}

} // namespace

void registerSoundClasses()
{
    registerSoundManager();
    registerSoundSources();
}

} // namespace soundbindings
