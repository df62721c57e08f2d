#pragma once

// Forward declarations of the game session classes and their pointer aliases.
#include <memory>

class Game;
class ProtocolGame;
class Client;
struct UnjustifiedPoints;

using ProtocolGamePtr = std::shared_ptr<ProtocolGame>;
