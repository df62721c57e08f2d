#pragma once

// The registration steps of the game's script API that live beside the classes they publish, one
// binding file per class family; Client::registerLuaFunctions calls them in the order scripts see
// the tables and classes created.

// The "g_map" singleton table.
void registerLuaMap();
// The "g_minimap" singleton table.
void registerLuaMinimap();
// The "g_game" singleton table.
void registerLuaGame();
// The "g_attachedEffects" singleton table.
void registerLuaAttachedEffectManager();
// The "ProtocolGame" class, the first of the classes.
void registerLuaProtocolGame();
// The "Container" class.
void registerLuaContainer();
// The "AttachableObject" class.
void registerLuaAttachableObject();
// The "Thing" class, after "AttachableObject".
void registerLuaThing();
// The "Creature" class.
void registerLuaCreature();
// The "Item" class.
void registerLuaItem();
// The "Effect" class.
void registerLuaEffect();
// The "Missile" class.
void registerLuaMissile();
// The "AttachedEffect" class.
void registerLuaAttachedEffect();
// The classes "Player", "Npc" and "Monster".
void registerLuaCreatureKinds();
// The "LocalPlayer" class, after "Player".
void registerLuaLocalPlayer();
// The "Tile" class.
void registerLuaTile();
// The "StaticText" class.
void registerLuaStaticText();
// The "AnimatedText" class.
void registerLuaAnimatedText();
// The game widget classes, after the world classes: "UIMap", "UIMinimap", "UIProgressRect", "UIGraph"
// and "UIMapAnchorLayout".
void registerLuaUIMap();
void registerLuaUIMinimap();
void registerLuaUIProgressRect();
void registerLuaUIGraph();
void registerLuaUIMapAnchorLayout();
// "UIItem".
void registerLuaUIItem();
// "UIEffect", "UIMissile" and "UISprite", after "UIItem".
void registerLuaUIEffect();
void registerLuaUIMissile();
void registerLuaUISprite();
// "UICreature".
void registerLuaUICreature();
