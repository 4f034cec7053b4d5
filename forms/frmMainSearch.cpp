#include "frmMain.h"

#include "engine/FileInfoReader.h"
#include "engine/PathCollection.h"
#include "engine/mVespra.h"
#include "engine/platform/LocaleFormat.h"
#include "shell/FileIcon.h"
#include "toolkit/Animation.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"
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

#include <chrono>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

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
    FillResultList(files, statuses);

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
    std::int64_t folderCount = 0;
    // The folders are read once, by the reader threads; the seconds shown cover the reading.
    const Clock::time_point start = Clock::now();
    if (TrimSpaces(patternText) == QLatin1String("*.*")) {
        folderCount =
            mVespra::WalkFolderTree(folder, "*.*", &files, &folders, false, true, hook, &statuses);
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
    FillResultList(files, statuses);

    const double elapsed = SecondsSince(start);
    sbarMain->SetPanelText(QString::number(files.Count()) + QStringLiteral("个文件被找到，查找") +
                           QStringLiteral(" ") + QString::number(folderCount) +
                           QStringLiteral("个目录，使用") + FixedText(elapsed) +
                           QStringLiteral("秒。"));
}

void frmMain::FillResultList(PathCollection& files, const mVespra::FileStatuses& statuses) {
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

    lvwList->ReserveRows(files.Count());
    std::string lastExt;
    QString lastKey = QStringLiteral("Ico");
    // A file gone or unreadable since the walk comes without size and date: still listed.
    mVespra::FileInfoReader reader(files, &statuses);
    FileInfo info;
    for (std::size_t i = 1; reader.Next(info); ++i) {
        int row = 0;
        if (icons) {
            if (info.Extension != lastExt || i == 1) {
                lastExt = info.Extension;
                lastKey = QStringLiteral("Ico") + QString::fromUtf8(info.Extension);
            }
            // One icon lookup per extension: once the key is taken the add would fail anyway.
            if (imgList->Count() < 150 && !IsFixedPictureExt(info.Extension) &&
                !imgList->Contains(lastKey)) {
                try {
                    const std::string path(files.Item(i));
                    const QPixmap picture = fileIconSource ? fileIconSource(path, SHGFI_SMALLICON)
                                                           : GetFileIcon(path, SHGFI_SMALLICON);
                    imgList->Add(lastKey, picture);
                } catch (...) {
                }
            }
            try {
                row = lvwList->AddRow(info.Name, lastKey);
            } catch (...) {
                row = 0;
            }
            if (row == 0) {
                try {
                    row = lvwList->AddRow(info.Name, QStringLiteral("Default"));
                } catch (...) {
                    row = 0;
                }
            }
        }
        if (row == 0) {
            // Icons off, or not even the default picture could be used: the file is listed anyway.
            row = lvwList->AddRow(info.Name);
        }
        lvwList->AddSubItem(row, info.Folder);
        lvwList->AddSubItem(row, info.SizeText);
        lvwList->AddSubItem(row, info.Extension);
        lvwList->AddSubItem(row, info.DateText);

        if (i % kRowsPerClockCheck == 0) {
            // The rows listed hold their own texts: their paths are not needed any more.
            files.DiscardBefore(i);
            PumpEvents();
        }
    }
}
