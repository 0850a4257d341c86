/*
 * Declares core(), defined in Core.cpp and called from Tool.cpp.
 */
#pragma once
int core();
