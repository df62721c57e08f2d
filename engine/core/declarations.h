/*
 * Lets headers name these types in pointers, references and signatures without including their
 * definitions; code that creates one, calls into it or holds it by value, aliases such as Size
 * included, still needs the defining header.
 */
#pragma once

// Forward declarations of the core classes and their pointer aliases.
#include <memory>

class LuaObject;
class LuaObjectHost;
class Event;
class ScheduledEvent;
class EventDispatcher;
class Logger;
class WorkerPool;
class PlatformWindow;

using LuaObjectPtr = std::shared_ptr<LuaObject>;
using EventPtr = std::shared_ptr<Event>;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;

class Color;
template<typename T>
class TPoint;
template<typename T>
class TSize;
template<typename T>
class TRect;
template<int N, int M, typename T>
class Matrix;

using Point = TPoint<int>;
using PointF = TPoint<float>;
using Size = TSize<int>;
using SizeF = TSize<float>;
using Rect = TRect<int>;
using RectF = TRect<float>;
using Matrix3 = Matrix<3, 3, float>;
