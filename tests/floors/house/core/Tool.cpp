/*
 * Program that exits 0 when core() returns 2, otherwise 1.
 */
#include "core/Core.h"

int main() { return core() == 2 ? 0 : 1; }
