#pragma once
// Makes the program's resources known to the framework: pictures, strings and the two dialog
// templates. Safe to call any number of times; the window calls it before its first lookup.

void RegisterTarvexResources();
