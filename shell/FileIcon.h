#pragma once

#include <QIcon>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class ImageList;
class ListView;
} // namespace toolkit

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

// The result list's icon of each file type. The first file of a type asks for its picture (the
// source given, else GetFileIcon), which goes into the image list under "Ico" and the type; every
// file of that type then shows it. The types with pictures of their own (EXE, ICO, CUR, ANI, LNK)
// show what the list holds under their key, and past the image list's 150 pictures a type shows
// the "Default" picture. Types are numbered as the rows number them, from 0.
class IconCache {
public:
    using Source = std::function<QPixmap(const std::string& path, std::uint32_t flags)>;
    static constexpr int kMostPictures = 150;

    IconCache(toolkit::ImageList& images, toolkit::ListView& list, Source source = {});
    // The list's icon id (ListView::SmallIconId) for a file of a type; path gives the file's
    // path, asked only when the type's picture is looked up.
    int IconOf(std::uint32_t type, std::string_view extension,
               const std::function<std::string()>& path);

private:
    toolkit::ImageList& m_images;
    toolkit::ListView& m_list;
    Source m_source;
    int m_default;
    std::vector<int> m_ofType; // the icon id of each type, -1 until its picture is in
};
