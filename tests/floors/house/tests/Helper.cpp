/*
 * Defines helper(), which returns 0 and is declared in Helper.h.
 */
#include "Helper.h"

int helper() { return 0; }
