/*
 * Declares engine(); Core.cpp, Other.cpp and Engine.cpp include this header.
 */
#pragma once
int engine();
