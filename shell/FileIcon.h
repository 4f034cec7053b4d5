#pragma once

#include <QIcon>
#include <QPixmap>

#include <cstdint>
#include <string>

// A file's small icon the freedesktop way: the MIME type of its extension (of its whole name
// when it has no dot), then that type's icon name, then its generic icon name, from the icon
// theme. Every file of one extension gets the same icon.
inline constexpr std::uint32_t SHGFI_SMALLICON = 0x1;

// A 16x16 picture (or 32x32 without SHGFI_SMALLICON) that owns its pixels; null when the file
// has no icon to give.
QPixmap GetFileIcon(const std::string& path, std::uint32_t flags);
QPixmap IconToPicture(const QIcon& icon, int size);

// Sets up the icon theme when the platform gives none (offscreen, a bare X server).
void EnsureIconTheme();

// The per-suffix cache behind GetFileIcon: how many MIME lookups it has made, and emptying it.
std::size_t FileIconMimeLookups();
void ClearFileIconCache();
