#include "frmMain.h"
#include "frmMainSearchRun.h"

#include "engine/mVespra.h"
#include "engine/rows/FileRows.h"
#include "engine/rows/ResultRows.h"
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
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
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

// The folder texts of a search are shown at most this often: a person cannot read more, and
// laying out and painting each of thousands of texts would cost more than reading the folders.
constexpr auto kShowInterval = std::chrono::milliseconds(40);
// After the list is filled, the window stays busy this much longer, so that input and delayed
// clicks that came due while it filled reach it busy and are dropped.
constexpr int kSettleMs = 10;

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

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString FixedText(double value) {
    return QString::fromStdString(platform::FormatFixed(value));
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
    EnterBusyState(pattern);

    SearchRequest request;
    request.folder = EngineText(icboDirs->Text());
    request.pattern = EngineText(pattern);
    request.subfolders = chkSubs->checkState() != Qt::Unchecked;
    request.followed = static_cast<bool>(onFolderEntered);
    StartSearch(std::move(request));
}

void frmMain::EnterBusyState(const QString& pattern) {
    // Qt moves the focus off a control that gets disabled; it comes back after the search.
    m_focusBefore = QApplication::focusWidget();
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
}

void frmMain::StartSearch(SearchRequest request) {
    // The seconds shown cover the whole search: the reading of the folders and the listing.
    m_searchStarted = Clock::now();
    m_searchSubfolders = request.subfolders;
    m_run = std::make_shared<SearchRun>(this, std::move(request));
    try {
        // The thread holds the run as long as it lives; the window lets go of it at the end.
        std::thread([run = m_run] {
            run->Run();
#if defined(__GLIBC__)
            // The search's collections (millions of paths) are freed by now: their memory goes
            // back to the system rather than staying part of the process's size.
            malloc_trim(0);
#endif
        }).detach();
    } catch (...) {
        // No thread to be had: the search fails as any search that cannot start its threads.
        m_run.reset();
        EndSearch({}, std::current_exception());
    }
}

mVespra::SearchResult frmMain::SearchFolder(const SearchRequest& request,
                                            mVespra::SearchSink& sink) {
    return mVespra::SearchFiles(request.folder, request.pattern, false, sink);
}

mVespra::SearchResult frmMain::SearchFolderTree(const SearchRequest& request,
                                                mVespra::SearchSink& sink) {
    return mVespra::SearchFiles(request.folder, request.pattern, true, sink);
}

void frmMain::OnSearchPosted() {
    if (!m_run) {
        return;
    }
    // Folder texts wait for their turn; the end and the test seam do not.
    const auto due = m_searchShown + kShowInterval;
    if (!m_run->Urgent() && Clock::now() < due) {
        if (!m_showTimer) {
            m_showTimer = new QTimer(this);
            m_showTimer->setSingleShot(true);
            connect(m_showTimer, &QTimer::timeout, this, &frmMain::OnSearchPosted);
        }
        if (!m_showTimer->isActive()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
            m_showTimer->start(static_cast<int>(std::max<std::int64_t>(wait.count(), 1)));
        }
        return;
    }
    SearchRun::Taken taken = m_run->Take();
    m_searchShown = Clock::now();
    ShowFoldersNamed(taken.folders);
    if (taken.followed) {
        // In the next turn of the event loop: the folders' texts shown so far are painted
        // first, as the search has got that far.
        QMetaObject::invokeMethod(
            this, [this, folder = *taken.followed] { FollowSearch(folder); }, Qt::QueuedConnection);
    }
    if (taken.ended) {
        m_run.reset();
        EndSearch(std::move(taken.result), taken.failure);
    }
}

void frmMain::ShowFoldersNamed(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        // Painted when the event loop next runs: painting each of thousands of folders at once
        // would cost more than reading them.
        sbarMain->SetPanelText(QStringLiteral("搜索目录:") + FromUtf8(folder),
                               toolkit::StatusBar::Paint::AtNextPump);
    }
}

void frmMain::FollowSearch(const std::string& folder) {
    std::exception_ptr failure;
    try {
        if (onFolderEntered) {
            onFolderEntered(folder);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_run) {
        m_run->Answer(failure);
    }
}

void frmMain::EndSearch(mVespra::SearchResult result, std::exception_ptr failure) {
    sbarMain->PaintNow(); // the last folder's name, before the list's text replaces it
    if (!failure) {
        try {
            ShowResults(std::move(result));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Whatever failed, the window leaves its busy state, and the user is told once it is
    // usable again.
    QTimer::singleShot(kSettleMs, Qt::PreciseTimer, this,
                       [this, failure] { LeaveBusyState(failure); });
}

void frmMain::ShowResults(mVespra::SearchResult result) {
    sbarMain->SetPanelText(QStringLiteral("正在将查找到的文件信息添加到列表中..."));
    if (onBeforeFill) {
        onBeforeFill();
    }
    const std::size_t found = result.rows->Count();
    FillResultList(std::move(result.rows));

    const double elapsed = std::chrono::duration<double>(Clock::now() - m_searchStarted).count();
    QString summary = QString::number(found) + QStringLiteral("个文件被找到，");
    if (m_searchSubfolders) {
        summary += QStringLiteral("查找") + QStringLiteral(" ") + QString::number(result.folders) +
                   QStringLiteral("个目录，");
    }
    summary += QStringLiteral("使用") + FixedText(elapsed) + QStringLiteral("秒。");
    sbarMain->SetPanelText(summary);
}

void frmMain::LeaveBusyState(std::exception_ptr failure) {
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
    if (m_focusBefore && m_focusBefore->isEnabled() && !QApplication::focusWidget()) {
        m_focusBefore->setFocus();
    }

    if (!failure) {
        sbarMain->Announce(); // the summary, spoken by screen readers without being asked
    }
    if (failure) {
        // The status bar no longer says the search is starting or filling the list: it says
        // what the message box says.
        const QString text = FailureText(failure);
        sbarMain->SetPanelText(text);
        QMessageBox::critical(this, QStringLiteral("Vespra"), text, QMessageBox::Ok);
    }
}

void frmMain::CancelSearch() {
    if (m_run) {
        m_run->Cancel();
        m_run.reset();
    }
}

void frmMain::AddFixedIcons() {
    static const char* const kFixed[][2] = {
        {"default", "Default"}, {"exe", "IcoEXE"}, {"ico", "IcoICO"},
        {"ani", "IcoANI"},      {"cur", "IcoCUR"}, {"lnk", "IcoLNK"},
    };
    for (const auto& pair : kFixed) {
        if (!imgList->Add(QString::fromLatin1(pair[1]),
                          imgDir->Picture(QString::fromLatin1(pair[0])))) {
            throw std::runtime_error("cannot copy picture \"" + std::string(pair[0]) +
                                     "\" to the icon list");
        }
    }
    lvwList->SetSmallIcons(imgList);
}

void frmMain::FillResultList(std::unique_ptr<mVespra::FileRows> made) {
    const bool icons = chkLoadIcon->checkState() != Qt::Unchecked;
    if (icons) {
        AddFixedIcons();
    }
    // The list keeps each file's values and makes the five texts of a row only when it shows,
    // sorts or reads back the row: a row costs the same whatever the length of its path.
    const auto rows = std::make_shared<mVespra::ResultRows>(std::move(made));
    const mVespra::FileRows& files = rows->files;
    const auto count = static_cast<std::uint32_t>(files.Count());
    lvwList->SetRowValues(rows);
    lvwList->ReserveRows(count, true);
    std::optional<IconCache> iconOf;
    if (icons) {
        iconOf.emplace(*imgList, *lvwList, fileIconSource);
    }
    for (std::uint32_t row = 0; row < count; ++row) {
        const int icon =
            iconOf
                ? iconOf->IconOf(
                      files.ExtensionOf(row), files.ExtensionText(files.ExtensionOf(row)),
                      [&] { return std::string(files.Folder(row)) + std::string(files.Name(row)); })
                : 0;
        if (lvwList->AddValueRow(row, icon) == 0) {
            // Not even the default picture could be used: the file is listed anyway.
            lvwList->AddValueRow(row);
        }
    }
}
