#pragma once

// Binding templates: native functions generated from ordinary signatures, and the LuaInterface
// operations that store them where scripts find them. Heavy; include only in *LuaBindings.cpp files
// (and tests of the bindings).

#include "engine/core/Logger.h"
#include "engine/script/LuaInterface.h"
#include "engine/script/LuaValueCasts.h"

#include <cassert>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace luabinder {

constexpr std::string_view kNilObjectWarning =
    "Lua warning: member function call skipped because the passed object is nil";

// The argument as it is kept between its conversion and the call. A string view is kept as its
// own text: the script string it was read from is popped before the call.
template<typename T> struct arg_storage
{
    using type = std::remove_cvref_t<T>;
};
template<> struct arg_storage<std::string_view>
{
    using type = std::string;
};
template<typename T> using arg_storage_t = typename arg_storage<T>::type;

// String views are measured up to their first zero byte even when they are kept as text.
template<typename Declared, typename Stored> Stored popStored(LuaInterface* lua)
{
    if constexpr (std::is_same_v<std::remove_cvref_t<Declared>, std::string_view>) {
        std::string text(lua->castValue<std::string_view>(-1));
        lua->pop();
        return text;
    } else {
        return lua->polymorphicPop<Stored>();
    }
}

// Converts the arguments from the last to the first, each popped after its conversion.
template<size_t N, typename DeclaredTuple, typename StoredTuple> void pop_tuple(LuaInterface* lua, StoredTuple& tuple)
{
    if constexpr (N > 0) {
        std::get<N - 1>(tuple) =
            popStored<std::tuple_element_t<N - 1, DeclaredTuple>, std::tuple_element_t<N - 1, StoredTuple>>(lua);
        pop_tuple<N - 1, DeclaredTuple>(lua, tuple);
    }
}

// The result of a member call skipped for a nil object.
template<typename Ret> Ret make_default_return_value()
{
    if constexpr (std::is_void_v<Ret>) {
        return;
    } else if constexpr (std::is_reference_v<Ret>) {
        static std::remove_cvref_t<Ret> defaultValue{};
        return defaultValue;
    } else {
        return Ret{};
    }
}

template<typename Ret, typename F, typename... Args>
int call_fun_and_push_result(const F& function, LuaInterface* lua, Args&&... args)
{
    if constexpr (std::is_void_v<Ret>) {
        function(std::forward<Args>(args)...);
        return 0;
    } else {
        decltype(auto) result = function(std::forward<Args>(args)...);
        return push_luavalue(result);
    }
}

template<typename Tuple> struct stored_tuple;
template<typename... Declared> struct stored_tuple<std::tuple<Declared...>>
{
    using type = std::tuple<arg_storage_t<Declared>...>;
};

// The general wrapper: fixes the argument count, converts the arguments and calls.
template<typename Ret, typename F, typename DeclaredTuple> LuaCppFunction bind_fun_specializer(const F& function)
{
    using StoredTuple = typename stored_tuple<DeclaredTuple>::type;
    return [function](LuaInterface* lua) -> int {
        constexpr int numArgs = static_cast<int>(std::tuple_size_v<DeclaredTuple>);
        const int height = lua->stackSize();
        if (height > numArgs)
            lua->pop(height - numArgs);
        for (int i = height; i < numArgs; ++i)
            lua->pushNil();

        StoredTuple arguments;
        pop_tuple<numArgs, DeclaredTuple>(lua, arguments);
        const int rets = std::apply(
            [&](auto&... values) { return call_fun_and_push_result<Ret>(function, lua, values...); }, arguments);
        // Stack guard: a bound call leaves exactly its results.
        assert(lua->stackSize() == rets);
        return rets;
    };
}

// Declared parameter lists as tuples of value types.
template<typename... Args> using declared_tuple_t = std::tuple<std::remove_cvref_t<Args>...>;

// Free and static functions.
template<typename Ret, typename... Args> LuaCppFunction bind_fun(Ret (*function)(Args...))
{
    return bind_fun_specializer<Ret, decltype(function), declared_tuple_t<Args...>>(function);
}

template<typename Ret, typename... Args> LuaCppFunction bind_fun(const std::function<Ret(Args...)>& function)
{
    return bind_fun_specializer<Ret, std::function<Ret(Args...)>, declared_tuple_t<Args...>>(function);
}

template<typename Lambda, typename Ret, typename... Args>
LuaCppFunction bind_lambda(const Lambda& lambda, Ret (Lambda::*)(Args...) const)
{
    return bind_fun_specializer<Ret, Lambda, declared_tuple_t<Args...>>(lambda);
}

// Function objects: their call operator gives the signature.
template<typename Lambda>
requires requires
{
    &Lambda::operator();
}
LuaCppFunction bind_fun(const Lambda& lambda)
{
    return bind_lambda(lambda, &Lambda::operator());
}

// The object of a member call: the block at index 1 stays on the stack during the call and keeps
// the object alive, so no share is copied. Nil and other userdata give null; any other value is
// refused like a failed conversion to the shared pointer.
template<typename FC> FC* memberObjectAt(LuaInterface* lua)
{
    if (lua->isUserdata(1)) {
        LuaObject* object = lua->toObjectPointer(1);
        if (!object)
            return nullptr;
        // Equal type names mean the same type, so the common exact match skips the cast.
        const char* dynamicName = typeid(*object).name();
        if (dynamicName == typeid(FC).name())
            return static_cast<FC*>(object);
        // A member found up the base chain: the cast walks the whole chain comparing type names, yet
        // its outcome depends on the object's own type alone, so the last type's is kept.
        thread_local const char* lastName = nullptr;
        thread_local std::ptrdiff_t lastOffset = 0;
        thread_local bool lastCasts = false;
        if (dynamicName != lastName) {
            FC* cast = dynamic_cast<FC*>(object);
            lastName = dynamicName;
            lastCasts = cast != nullptr;
            lastOffset = cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(object) : 0;
            return cast;
        }
        return lastCasts ? reinterpret_cast<FC*>(reinterpret_cast<char*>(object) + lastOffset) : nullptr;
    }
    if (!lua->isNil(1))
        throw LuaBadValueCastException(lua->typeName(1), stdext::demangle_type<std::shared_ptr<FC>>());
    return nullptr;
}

// A member call, skipped with a warning for a null object: fixes the argument count, converts the
// arguments after the object and calls.
template<typename Ret, typename FC, typename MemberPointer, typename DeclaredTuple>
LuaCppFunction bind_mem_fun_specializer(MemberPointer member)
{
    using StoredTuple = typename stored_tuple<DeclaredTuple>::type;
    return [member](LuaInterface* lua) -> int {
        constexpr int numArgs = static_cast<int>(std::tuple_size_v<DeclaredTuple>) + 1;
        const int height = lua->stackSize();
        if (height > numArgs)
            lua->pop(height - numArgs);
        for (int i = height; i < numArgs; ++i)
            lua->pushNil();

        StoredTuple arguments;
        pop_tuple<numArgs - 1, DeclaredTuple>(lua, arguments);
        FC* object = memberObjectAt<FC>(lua);
        int rets = 0;
        if (!object) {
            g_logger.warning(kNilObjectWarning);
            if constexpr (!std::is_void_v<Ret>)
                rets = push_luavalue(make_default_return_value<Ret>());
        } else {
            rets = std::apply(
                [&](auto&... values) {
                    return call_fun_and_push_result<Ret>(
                        [&](auto&... forwarded) -> Ret { return (object->*member)(forwarded...); }, lua, values...);
                },
                arguments);
        }
        // Stack guard: a bound call leaves exactly its results above the object, which the
        // script library drops with the call's frame.
        assert(lua->stackSize() == rets + 1);
        return rets;
    };
}

template<typename C, typename Ret, typename FC, typename... Args>
LuaCppFunction bind_mem_fun(Ret (FC::*member)(Args...))
{
    return bind_mem_fun_specializer<Ret, FC, decltype(member), declared_tuple_t<Args...>>(member);
}

template<typename C, typename Ret, typename FC, typename... Args>
LuaCppFunction bind_mem_fun(Ret (FC::*member)(Args...) const)
{
    return bind_mem_fun_specializer<Ret, FC, decltype(member), declared_tuple_t<Args...>>(member);
}

// A native member function: it reads its own arguments and pushes its own results.
template<typename C, typename FC> LuaCppFunction bind_mem_fun(int (FC::*member)(LuaInterface*))
{
    return [member](LuaInterface* lua) -> int {
        const auto object = lua->castValue<std::shared_ptr<FC>>(1);
        lua->remove(1);
        if (!object) {
            g_logger.warning(kNilObjectWarning);
            return 0;
        }
        return ((*object).*member)(lua);
    };
}

// A member function of a fixed instance: no object argument and no nil check.
template<typename Ret, typename C, typename MemberPointer, typename... Args>
auto make_mem_func_singleton_impl(MemberPointer member, C* instance)
{
    return [member, instance](const std::remove_cvref_t<Args>&... args) -> Ret { return (instance->*member)(args...); };
}

template<typename Ret, typename C, typename... Args>
auto make_mem_func_singleton(Ret (C::*member)(Args...), C* instance)
{
    return make_mem_func_singleton_impl<Ret, C, decltype(member), Args...>(member, instance);
}
template<typename Ret, typename C, typename... Args>
auto make_mem_func_singleton(Ret (C::*member)(Args...) const, C* instance)
{
    return make_mem_func_singleton_impl<Ret, C, decltype(member), Args...>(member, instance);
}

template<typename Ret, typename C, typename FC, typename... Args>
LuaCppFunction bind_singleton_mem_fun(Ret (FC::*member)(Args...), C* instance)
{
    return bind_fun_specializer<Ret, decltype(make_mem_func_singleton(member, static_cast<FC*>(instance))),
                                declared_tuple_t<Args...>>(make_mem_func_singleton(member, static_cast<FC*>(instance)));
}

template<typename Ret, typename C, typename FC, typename... Args>
LuaCppFunction bind_singleton_mem_fun(Ret (FC::*member)(Args...) const, C* instance)
{
    return bind_fun_specializer<Ret, decltype(make_mem_func_singleton(member, static_cast<FC*>(instance))),
                                declared_tuple_t<Args...>>(make_mem_func_singleton(member, static_cast<FC*>(instance)));
}

} // namespace luabinder

template<class C, typename F> void LuaInterface::bindClassMemberFunction(std::string_view functionName, F function)
{
    registerClassMemberFunction<C>(functionName, luabinder::bind_mem_fun<C>(function));
}

template<class C, typename F> void LuaInterface::bindClassStaticFunction(std::string_view functionName, F function)
{
    registerClassMemberFunction<C>(functionName, luabinder::bind_fun(function));
}

template<class C, typename F>
void LuaInterface::bindSingletonFunction(std::string_view className, std::string_view functionName, F function,
                                         C* instance)
{
    registerClassMemberFunction(className, functionName, luabinder::bind_singleton_mem_fun(function, instance));
}

template<typename F> void LuaInterface::bindGlobalFunction(std::string_view functionName, F function)
{
    registerGlobalFunction(functionName, luabinder::bind_fun(function));
}
