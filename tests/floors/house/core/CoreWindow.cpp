/*
 * Defines coreWindow(), returning 3, one addend of Main.cpp's check.
 */
#include "core/CoreWindow.h"
#include "core/Core.h"

int coreWindow() { return 3; }
