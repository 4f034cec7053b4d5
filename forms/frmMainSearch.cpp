#include "frmMain.h"

#include "engine/PathCollection.h"
#include "engine/mVespra.h"
#include "engine/rows/FileRows.h"
#include "engine/text/LocaleFormat.h"
#include "shell/FileIcon.h"
#include "toolkit/Animation.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"
#include "toolkit/ListModel.h"
#include "toolkit/ListView.h"
#include "toolkit/StatusBar.h"
#include "toolkit/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The search holds the one thread; every ~40 ms it lets Qt paint, play the clip and deliver
// posted events. Input is delivered too but dropped, as the window's input is blocked: held back
// instead, a close from the window manager (which Qt counts as input) would wait for the search.
constexpr auto kPumpInterval = std::chrono::milliseconds(40);
// The fill loop reads the clock only every so many rows: reading it per row would cost more
// than the row.
constexpr std::size_t kRowsPerClockCheck = 256;

// Leading and trailing blanks only, as the boxes are checked; tabs and other white space stay.
QString TrimSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' ')) {
        ++begin;
    }
    while (end > begin && text.at(end - 1) == QLatin1Char(' ')) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// A typed text as the engine takes it. A lone surrogate has no UTF-8 form, and Qt would write
// "?" for it, a wildcard; it becomes a NUL byte instead, which no file name can hold either, so
// the text names nothing, as typed.
std::string EngineText(const QString& text) {
    QString held = text;
    for (qsizetype i = 0; i < held.size(); ++i) {
        const QChar c = held.at(i);
        if (c.isHighSurrogate() && i + 1 < held.size() && held.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            held[i] = QChar(0);
        }
    }
    return held.toStdString();
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString FixedText(double value) {
    return QString::fromStdString(platform::FormatFixed(value));
}

bool IsFixedPictureExt(const std::string& ext) {
    return ext == "EXE" || ext == "ICO" || ext == "CUR" || ext == "ANI" || ext == "LNK";
}

QString FailureText(std::exception_ptr failure) {
    QString what;
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        what = QStringLiteral("内存不足");
    } catch (const std::system_error& e) {
        // No descriptor came free for a folder the search had to open.
        const bool outOfFiles = e.code() == std::errc::too_many_files_open ||
                                e.code() == std::errc::too_many_files_open_in_system;
        // The only thing a search asks for that can be refused this way is a thread.
        const bool outOfThreads = e.code() == std::errc::resource_unavailable_try_again;
        what = outOfFiles     ? QStringLiteral("打开的文件太多")
               : outOfThreads ? QStringLiteral("无法创建线程（资源暂时不可用）")
                              : QString::fromLocal8Bit(e.what());
    } catch (const std::exception& e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
        what = QStringLiteral("未知错误");
    }
    return QStringLiteral("查找文件时出错：") + what;
}
} // namespace

void frmMain::EventPump::Pump(bool force) {
    const auto now = Clock::now();
    if (!force && now - m_last < kPumpInterval) {
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_last = Clock::now();
}

void frmMain::cmdFind_Click() {
    if (Busy()) {
        return;
    }
    const QString pattern = cboSearch->currentText();
    if (TrimSpaces(pattern).isEmpty()) {
        return;
    }
    if (TrimSpaces(icboDirs->Text()).isEmpty()) {
        return;
    }

    cboSearch->addItem(pattern);
    // Qt moves the focus off a control that gets disabled; it comes back after the search.
    QPointer<QWidget> focusBefore = QApplication::focusWidget();

    toolkit::SetMousePointer(toolkit::MousePointer::Hourglass);
    // The window takes no input, but only the five buttons below look disabled.
    SetInputBlocked(true);
    if (blnAniLoaded) {
        aniVespra->Play();
    }
    cmdFind->setEnabled(false);
    cmdClear->setEnabled(false);
    cmdAbout->setEnabled(false);
    cmdBrowse->setEnabled(false);
    cmdExit->setEnabled(false);
    lvwList->SetSorted(false);
    SetCaption(QStringLiteral("查找文件:") + pattern + QStringLiteral("..."));
    sbarMain->SetPanelText(QStringLiteral("开始查找文件:") + pattern + QStringLiteral("..."));
    lvwList->SetSmallIcons(nullptr);
    imgList->Clear();
    lvwList->Clear();
    PumpEvents(true);

    // Whatever fails inside the run, the window must leave its busy state; the user is told
    // once it is usable again.
    std::exception_ptr failure;
    try {
        if (chkSubs->checkState() != Qt::Unchecked) {
            SearchFolderTree();
        } else {
            SearchFolder();
        }
    } catch (...) {
        failure = std::current_exception();
    }
#if defined(__GLIBC__)
    // The search's collections (millions of paths) are freed by now: their memory goes back to
    // the system rather than staying part of the process's size. Handing back hundreds of
    // megabytes takes a while, which the window need not wait for.
    try {
        std::thread([] { malloc_trim(0); }).detach();
    } catch (const std::exception&) {
        // No thread to be had: the memory stays with the process until it is used again.
    }
#endif
    // Keys and clicks that came while the search held the thread were kept back; they reach the
    // window now, while its input is still blocked, and are dropped.
    QCoreApplication::processEvents();

    if (blnAniLoaded) {
        aniVespra->Stop();
    }
    cmdFind->setEnabled(true);
    cmdAbout->setEnabled(true);
    cmdBrowse->setEnabled(true);
    cmdClear->setEnabled(true);
    cmdExit->setEnabled(true);
    SetInputBlocked(false);
    toolkit::SetMousePointer(toolkit::MousePointer::Default);
    if (focusBefore && focusBefore->isEnabled() && !QApplication::focusWidget()) {
        focusBefore->setFocus();
    }

    if (failure) {
        // The status bar no longer says the search is starting or filling the list: it says
        // what the message box says.
        const QString text = FailureText(failure);
        sbarMain->SetPanelText(text);
        QMessageBox::critical(this, QStringLiteral("Vespra"), text, QMessageBox::Ok);
    }
}

void frmMain::OnSearchProgress(std::string_view folder) {
    if (onFolderEntered) {
        onFolderEntered(folder);
    }
    PumpEvents();
}

void frmMain::SearchFolder() {
    const auto start = Clock::now();
    const mVespra::ProgressHook hook = [this](std::string_view f) { OnSearchProgress(f); };

    PathCollection files;
    mVespra::FileStatuses statuses;
    mVespra::ListFolderFiles(EngineText(icboDirs->Text()), EngineText(cboSearch->currentText()),
                             files, hook, &statuses);

    sbarMain->SetPanelText(QStringLiteral("正在将查找到的文件信息添加到列表中..."));
    if (onBeforeFill) {
        onBeforeFill();
    }
    FillResultList(nullptr, &files, &statuses);

    const double elapsed = SecondsSince(start);
    sbarMain->SetPanelText(QString::number(files.Count()) + QStringLiteral("个文件被找到，使用") +
                           FixedText(elapsed) + QStringLiteral("秒。"));
}

void frmMain::SearchFolderTree() {
    const std::string folder = EngineText(icboDirs->Text());
    const QString patternText = cboSearch->currentText();
    const mVespra::ProgressHook hook = [this](std::string_view f) { OnSearchProgress(f); };

    PathCollection folders;
    folders.Add(folder);

    PathCollection files;
    mVespra::FileStatuses statuses;
    // "*.*" lists every file the walk reads: the walk makes the list's rows as it goes, without
    // holding each file's whole path until the list is filled.
    std::unique_ptr<mVespra::FileRows> rows;
    std::int64_t folderCount = 0;
    // The folders are read once, by the reader threads; the seconds shown cover the reading.
    const Clock::time_point start = Clock::now();
    if (TrimSpaces(patternText) == QLatin1String("*.*")) {
        rows = std::make_unique<mVespra::FileRows>();
        folderCount = mVespra::WalkFolderTree(folder, "*.*", *rows, &folders, true, hook);
    } else {
        const std::string pattern = EngineText(patternText);
        // The folder pass keeps each folder's matches as it reads the folder, so nothing is read
        // a second time; a pattern with a folder part is listed folder by folder afterwards. Each
        // folder is named as it is read.
        const mVespra::ProgressHook named = [this](std::string_view f) {
            // Painted by the next pump: painting each of thousands of folders at once would cost
            // more than reading them.
            sbarMain->SetPanelText(
                QStringLiteral("搜索目录:") +
                    QString::fromUtf8(f.data(), static_cast<qsizetype>(f.size())),
                toolkit::StatusBar::Paint::AtNextPump);
            PumpEvents();
        };
        mVespra::FolderMatches matches(pattern, hook);
        folderCount = mVespra::WalkFolders(folder, folders, &matches, hook, named);
        sbarMain->PaintNow(); // the last folder's name, before the list's text replaces it
        if (matches.Kept()) {
            for (std::size_t i = 1; i <= folders.Count(); ++i) {
                matches.List(i, folders.Item(i), files, &statuses);
            }
        } else {
            mVespra::FolderLister(hook).ListAll(folders, pattern, files, &statuses);
        }
    }

    sbarMain->SetPanelText(QStringLiteral("正在将查找到的文件信息添加到列表中..."));
    if (onBeforeFill) {
        onBeforeFill();
    }
    const std::size_t found = rows ? rows->Count() : files.Count();
    FillResultList(std::move(rows), &files, &statuses);

    const double elapsed = SecondsSince(start);
    sbarMain->SetPanelText(QString::number(found) + QStringLiteral("个文件被找到，查找") +
                           QStringLiteral(" ") + QString::number(folderCount) +
                           QStringLiteral("个目录，使用") + FixedText(elapsed) +
                           QStringLiteral("秒。"));
}

namespace {

// The rows of the result list as values; their texts are made when the list asks for them.
class ResultRows : public toolkit::RowValues {
    std::unique_ptr<mVespra::FileRows> m_owned; // first: files refers to it

public:
    // The rows a walk made, or none yet: the fill adds them.
    explicit ResultRows(std::unique_ptr<mVespra::FileRows> made)
        : m_owned(made ? std::move(made) : std::make_unique<mVespra::FileRows>()), files(*m_owned) {
    }

    mVespra::FileRows& files;

    std::string_view Text(std::uint32_t row, int column, std::string& scratch) const override {
        switch (column) {
        case 0:
            return files.Name(row);
        case 1:
            return files.Folder(row);
        case 2:
            files.AppendSizeText(row, scratch);
            return scratch;
        case 3:
            return files.Extension(row);
        case 4:
            files.AppendDateText(row, scratch);
            return scratch;
        default:
            return {};
        }
    }

    void MakeSortKeys(int column, std::uint32_t rows, toolkit::SortKeys& keys) const override {
        keys.ofRow.resize(rows);
        switch (column) {
        case 0:
            keys.texts.resize(rows);
            for (std::uint32_t row = 0; row < rows; ++row) {
                keys.ofRow[row] = row;
                keys.texts[row] = files.Name(row);
            }
            return;
        case 1:
            for (std::uint32_t row = 0; row < rows; ++row) {
                keys.ofRow[row] = files.FolderOf(row);
            }
            for (std::uint32_t folder = 0; folder < files.Folders(); ++folder) {
                keys.texts.push_back(files.FolderText(folder));
            }
            return;
        case 3:
            for (std::uint32_t row = 0; row < rows; ++row) {
                keys.ofRow[row] = files.ExtensionOf(row);
            }
            for (std::uint32_t ext = 0; ext < files.Extensions(); ++ext) {
                keys.texts.push_back(files.ExtensionText(ext));
            }
            return;
        case 2:
        case 4:
            break;
        default:
            keys.texts.push_back({});
            std::fill(keys.ofRow.begin(), keys.ofRow.end(), 0);
            return;
        }
        // Sizes and dates: one text for each value that occurs.
        const bool sizes = column == 2;
        ValueKeys values(rows);
        std::vector<std::size_t> ends;
        for (std::uint32_t row = 0; row < rows; ++row) {
            const std::int64_t value = sizes ? files.Size(row) : files.LocalTime(row);
            bool added = false;
            keys.ofRow[row] = values.KeyOf(sizes ? SizeTextKey(value) : value, added);
            if (added) {
                if (sizes) {
                    files.AppendSizeTextOf(value, keys.made);
                } else {
                    files.AppendDateTextOf(value, keys.made);
                }
                ends.push_back(keys.made.size());
            }
        }
        std::size_t begin = 0;
        for (const std::size_t end : ends) {
            keys.texts.push_back(std::string_view(keys.made).substr(begin, end - begin));
            begin = end;
        }
    }

    std::size_t MemoryBytes() const override { return files.MemoryBytes(); }

private:
    // Sizes of one text share a key: from 1024 bytes on the text says the hundredths of a
    // kilobyte only, so a million sizes have far fewer texts to rank.
    static std::int64_t SizeTextKey(std::int64_t size) {
        if (size < 1024) {
            return size;
        }
        const double hundredths =
            std::round(static_cast<double>(static_cast<std::uint64_t>(size)) / 1024.0 * 100.0);
        // Below -2, the sizes of no text.
        return hundredths < 9.0e18 ? -static_cast<std::int64_t>(hundredths) - 16 : size;
    }

    // Dense keys of 64-bit values, in the order they first occur.
    class ValueKeys {
    public:
        explicit ValueKeys(std::size_t expected) {
            std::size_t size = 64;
            while (size < expected * 2) {
                size *= 2;
            }
            m_slots.assign(size, {0, 0});
        }
        std::uint32_t KeyOf(std::int64_t value, bool& added) {
            const std::size_t mask = m_slots.size() - 1;
            std::size_t i = static_cast<std::size_t>(
                                (static_cast<std::uint64_t>(value) * 0x9E3779B97F4A7C15ull) >> 20) &
                            mask;
            while (m_slots[i].second != 0) {
                if (m_slots[i].first == value) {
                    added = false;
                    return m_slots[i].second - 1;
                }
                i = (i + 1) & mask;
            }
            m_slots[i] = {value, ++m_count};
            added = true;
            return m_count - 1;
        }

    private:
        std::vector<std::pair<std::int64_t, std::uint32_t>> m_slots; // key + 1, 0 free
        std::uint32_t m_count = 0;
    };
};

// Reads the statuses of the rows named, on a thread of their own, calling pump until they are in.
void ReadStatusesAway(mVespra::FileRows& rows, const std::vector<std::uint32_t>& which,
                      const std::function<void()>& pump) {
    // The file system may keep a caller waiting for as long as it likes: a thread asks, and the
    // window goes on painting meanwhile.
    std::vector<std::string> paths;
    paths.reserve(which.size());
    for (const std::uint32_t row : which) {
        paths.push_back(std::string(rows.Folder(row)) + std::string(rows.Name(row)));
    }
    auto answers = std::make_shared<std::vector<platform::FileStatus>>(paths.size());
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([paths = std::move(paths), answers, done] {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            (*answers)[i] = platform::StatusOf(paths[i]);
        }
        done->store(true, std::memory_order_release);
    }).detach();
    while (!done->load(std::memory_order_acquire)) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (std::size_t i = 0; i < which.size(); ++i) {
        rows.SetStatus(which[i], (*answers)[i]);
    }
}

} // namespace

void frmMain::FillResultList(std::unique_ptr<mVespra::FileRows> made, PathCollection* files,
                             const mVespra::FileStatuses* statuses) {
    const bool icons = chkLoadIcon->checkState() != Qt::Unchecked;

    if (icons) {
        static const char* const kFixed[][2] = {
            {"default", "Default"}, {"exe", "IcoEXE"}, {"ico", "IcoICO"},
            {"ani", "IcoANI"},      {"cur", "IcoCUR"}, {"lnk", "IcoLNK"},
        };
        for (const auto& pair : kFixed) {
            const QString source = QString::fromLatin1(pair[0]);
            const QString key = QString::fromLatin1(pair[1]);
            if (!imgList->Add(key, imgDir->Picture(source))) {
                throw std::runtime_error("cannot copy picture \"" + std::string(pair[0]) +
                                         "\" to the icon list");
            }
        }
        lvwList->SetSmallIcons(imgList);
    }

    // The list keeps each file's values and makes the five texts of a row only when it shows,
    // sorts or reads back the row: a row costs the same whatever the length of its path.
    const bool madeByWalk = made != nullptr;
    const std::size_t count = madeByWalk ? made->Count() : files->Count();
    auto rows = std::make_shared<ResultRows>(std::move(made));
    if (!madeByWalk) {
        rows->files.Reserve(count);
    }
    lvwList->SetRowValues(rows);
    lvwList->ReserveRows(count, true);
    // Per extension: its icon's id in the list once its picture is cached, -1 until then.
    std::vector<int> iconOfExtension;
    const int defaultIcon = icons ? lvwList->SmallIconId(QStringLiteral("Default")) : 0;
    auto status = madeByWalk ? mVespra::FileStatuses::const_iterator() : statuses->begin();
    for (std::size_t i = 1; i <= count; ++i) {
        auto row = static_cast<std::uint32_t>(i - 1);
        if (!madeByWalk) {
            // A file gone or unreadable since the walk comes without size and date: still
            // listed.
            platform::FileStatus fileStatus;
            if (status != statuses->end()) {
                fileStatus = *status++;
            }
            row = rows->files.Add(files->Item(i), fileStatus);
        }
        int icon = 0;
        if (icons) {
            const std::uint32_t ext = rows->files.ExtensionOf(row);
            if (ext >= iconOfExtension.size()) {
                iconOfExtension.resize(ext + std::size_t{1}, -1);
            }
            icon = iconOfExtension[ext];
            if (icon < 0) {
                const std::string_view extension = rows->files.ExtensionText(ext);
                const QString key =
                    QStringLiteral("Ico") +
                    QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
                // One icon lookup per extension: once the key is taken the add would fail anyway.
                if (imgList->Count() < 150 && !IsFixedPictureExt(std::string(extension)) &&
                    !imgList->Contains(key)) {
                    try {
                        const std::string path = std::string(rows->files.Folder(row)) +
                                                 std::string(rows->files.Name(row));
                        const QPixmap picture = fileIconSource
                                                    ? fileIconSource(path, SHGFI_SMALLICON)
                                                    : GetFileIcon(path, SHGFI_SMALLICON);
                        imgList->Add(key, picture);
                    } catch (...) {
                    }
                }
                icon = lvwList->SmallIconId(key);
                if (icon >= 0) {
                    iconOfExtension[ext] = icon;
                } else {
                    // Not cached (yet): the next file of this type asks again.
                    icon = defaultIcon;
                }
            }
        }
        if (lvwList->AddValueRow(row, icon) == 0) {
            // Not even the default picture could be used: the file is listed anyway.
            lvwList->AddValueRow(row);
        }

        if (i % kRowsPerClockCheck == 0) {
            // The rows listed hold their own values: their paths are not needed any more.
            if (!madeByWalk) {
                files->DiscardBefore(i);
            }
            PumpEvents();
        }
    }
    // Files whose status the readers did not read are asked for away from the window.
    if (!rows->files.NotRead().empty()) {
        const std::vector<std::uint32_t> notRead = rows->files.NotRead();
        ReadStatusesAway(rows->files, notRead, [this] { PumpEvents(); });
        lvwList->viewport()->update();
    }
}
