#pragma once

#include "FileInfo.h"
#include "PathCollection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The folder walkers and the file-info routines. Paths are byte strings (UTF-8 by convention);
// a name that is not valid UTF-8 keeps its exact bytes.
namespace mVespra {

// Called once for every folder a walker enters, with that folder's path. Lets a window keep
// painting during a long walk; an empty hook costs nothing.
using ProgressHook = std::function<void(std::string_view folder)>;

// Appends the files (not folders) of one folder that match the pattern; returns files.Count().
std::int32_t ListFolderFiles(const std::string& folder, const std::string& pattern,
                             PathCollection& files, const ProgressHook& progress = {});

// Walks the tree depth first, pre-order; returns the number of subfolders descended into.
// A collection the flags never select may be null.
std::int64_t WalkFolderTree(const std::string& folder, const std::string& pattern,
                            PathCollection* files, PathCollection* folders, bool blnFoldersOnly,
                            bool blnAlsoFolders, const ProgressHook& progress = {});

// Throws std::system_error when the file cannot be found or read any more.
FileInfo GetFileInfo(const std::string& path);
std::string GetFileName(std::string_view path);
std::string GetFileExt(std::string_view name);
// Throws std::system_error when the file cannot be found or read any more.
std::string GetFileSizeText(const std::string& path);
// The size text of a length in bytes: "字节" below 1024, "KB" with two decimals from there on.
std::string SizeText(std::uint64_t bytes);

} // namespace mVespra
