#pragma once

// The reader pool lives in engine/readers/; this name stays for the code that includes it here.
#include "engine/readers/FolderReaders.h"
