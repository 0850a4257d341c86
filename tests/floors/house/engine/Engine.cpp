/*
 * Defines engine(), returning 1; it includes the engine and base headers.
 */
#include "engine/Engine.h"
#include "base/Base.h"

int engine() { return 1; }
