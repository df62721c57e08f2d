#pragma once

// Forward declarations of the core classes and their pointer aliases.
#include <memory>

class Event;
class ScheduledEvent;
class EventDispatcher;
class Logger;
class WorkerPool;

using EventPtr = std::shared_ptr<Event>;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
