#include "engine/sound/OpenAlTable.h"

OpenAlTable g_al;
