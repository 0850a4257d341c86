/*
 * Declares helper(), an int function taking no arguments, defined alongside.
 */
#pragma once
int helper();
