/*
 * Defines core(), which returns 2, the value Tool.cpp's main checks.
 */
#include "core/Core.h"
#include "engine/Engine.h"

int core() { return 2; }
