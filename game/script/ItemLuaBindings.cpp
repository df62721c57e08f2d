// The "Item" class of the game script API.
#include "game/script/LuaRegistration.h"

#include "game/script/GameLuaValues.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/assets/ThingType.h"
#include "game/world/Item.h"

namespace {

// A member inherited from Thing as a member of Item, so that the call checks for an Item receiver.
template<typename Ret, typename... Args> auto asItem(Ret (Thing::*member)(Args...)) -> Ret (Item::*)(Args...)
{
    // A pointer to a base class method converts implicitly to a pointer to the same method in a
    // derived class, so no cast is needed, and a virtual method still dispatches on the actual
    // object. The parameter pattern matches non-const methods only: a const method of Thing would
    // fail to deduce and needs an overload of its own.
    return member;
}

} // namespace

void registerLuaItem()
{
    // Has to come before the binds, which add to the class it registers. Naming Thing as the base
    // also gives an Item the functions bound on Thing.
    g_lua.registerClass<Item, Thing>();
    // Bound directly, so the binder sees the full parameter list of Item::create; a function
    // pointer carries no C++ default arguments.
    g_lua.bindClassStaticFunction<Item>("create", &Item::create);
    g_lua.bindClassMemberFunction<Item>("clone", &Item::clone);
    g_lua.bindClassMemberFunction<Item>("setCount", &Item::setCount);
    g_lua.bindClassMemberFunction<Item>("setTooltip", &Item::setTooltip);
    g_lua.bindClassMemberFunction<Item>("setTier", &Item::setTier);
    g_lua.bindClassMemberFunction<Item>("getCount", &Item::getCount);
    g_lua.bindClassMemberFunction<Item>("getSubType", &Item::getSubType);
    g_lua.bindClassMemberFunction<Item>("getCountOrSubType", &Item::getCountOrSubType);
    // Spelling an inherited method &Item::getId would still give it the type of a Thing method, so
    // the conversion has to be explicit here.
    g_lua.bindClassMemberFunction<Item>("getId", asItem(&Thing::getId));
    g_lua.bindClassMemberFunction<Item>("getTooltip", &Item::getTooltip);
    g_lua.bindClassMemberFunction<Item>("getDurationTime", &Item::getDurationTime);
    g_lua.bindClassMemberFunction<Item>("getTier", &Item::getTier);
    g_lua.bindClassMemberFunction<Item>("getCharges", &Item::getCharges);
    g_lua.bindClassMemberFunction<Item>("isStackable", asItem(&Thing::isStackable));
    g_lua.bindClassMemberFunction<Item>("isMarketable", asItem(&Thing::isMarketable));
    // The Thing script class has no isFluidContainer, nor a getClothSlot, so scripts reach both
    // through Item.
    g_lua.bindClassMemberFunction<Item>("isFluidContainer", asItem(&Thing::isFluidContainer));
    g_lua.bindClassMemberFunction<Item>("getMarketData", asItem(&Thing::getMarketData));
    g_lua.bindClassMemberFunction<Item>("getNpcSaleData", asItem(&Thing::getNpcSaleData));
    g_lua.bindClassMemberFunction<Item>("getMeanPrice", asItem(&Thing::getMeanPrice));
    g_lua.bindClassMemberFunction<Item>("getClothSlot", asItem(&Thing::getClothSlot));
    g_lua.bindClassMemberFunction<Item>("hasWearOut", asItem(&Thing::hasWearOut));
    g_lua.bindClassMemberFunction<Item>("hasClockExpire", &Item::hasClockExpire);
    g_lua.bindClassMemberFunction<Item>("hasExpire", &Item::hasExpire);
    g_lua.bindClassMemberFunction<Item>("hasExpireStop", asItem(&Thing::hasExpireStop));
}
