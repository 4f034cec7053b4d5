#pragma once

#include <string>

// Hands a file to the desktop's default program for it. The exact bytes of the path are kept
// (also when they are not valid UTF-8) and never pass through a shell. Returns what the desktop
// answered; callers may ignore it.
bool OpenWithDefaultProgram(const std::string& path);
