#pragma once

#include <string>

// The five display texts of one found file. Folder + Name gives back the path.
struct FileInfo {
    std::string Name;
    std::string Folder;
    std::string Extension;
    std::string SizeText;
    std::string DateText;
};
