/*
 * Declares coreWindow(), defined in CoreWindow.cpp and called from tests/Main.cpp.
 */
#pragma once
int coreWindow();
