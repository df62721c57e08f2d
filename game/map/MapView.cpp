#include "game/map/MapView.h"
