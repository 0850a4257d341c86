/*
 * Declares base(), a function taking nothing and returning int.
 */
#pragma once
int base();
