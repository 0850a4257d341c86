/*
 * Declares other(), defined in Other.cpp and called from tests/Main.cpp.
 */
#pragma once
int other();
