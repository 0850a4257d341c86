/*
 * Exits 0 when coreWindow() plus other() equals 6, else 1.
 */
#include "core/CoreWindow.h"
#include "other/Other.h"

int main() { return coreWindow() + other() == 6 ? 0 : 1; }
