/*
 * Defines other(), returning 2, which Main.cpp adds to coreWindow().
 */
#include "other/Other.h"
#include "engine/Engine.h"

int other() { return 2; }
