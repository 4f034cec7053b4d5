#pragma once

#include "toolkit/Form.h"

#include "engine/mVespra.h"
#include "shell/modBrowse.h"
#include "toolkit/AviReader.h"

#include <QPixmap>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace toolkit {
class Animation;

class ImageCombo;
class ImageList;
class ListView;
class StatusBar;
} // namespace toolkit

// The main window: the search inputs, the options, the commands, the result list, the status
// bar and the clip that plays while a search runs.
class frmMain : public toolkit::Form {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The load handler: shows the window, fills the drive list, opens the clip if there is one.
    void Load();

    // Controls, each also carrying its name as its Qt object name.
    QPushButton* cmdFind;
    QPushButton* cmdClear;
    QPushButton* cmdAbout;
    QPushButton* cmdExit;
    toolkit::Animation* aniVespra;
    QGroupBox* fam;
    QLabel* lbl[2];
    QComboBox* cboSearch;
    toolkit::ImageCombo* icboDirs;
    QCheckBox* chkSubs;
    QPushButton* cmdBrowse;
    QCheckBox* chkLoadIcon;
    toolkit::ListView* lvwList;
    // The result list's menu, for keyboard users as much as for the mouse: its one item opens
    // the selected row as a double-click does.
    QMenu* mnuList;
    QAction* mnuOpen;
    toolkit::StatusBar* sbarMain;
    toolkit::ImageList* imgDir;
    toolkit::ImageList* imgList;

    bool blnAniLoaded = false;

    // Where Load() looks: the clip folder (the executable's by default) and the mount table.
    QString clipFolder;
    modBrowse::DriveSources driveSources;

    // Seams for tests, called on the window's thread during a search: for each step of the walk
    // (each folder it enters, every thousand entries), the search waiting until it returns, and
    // right before the result list is filled. Either may throw to make the search fail.
    std::function<void(std::string_view folder)> onFolderEntered;
    std::function<void()> onBeforeFill;
    // Where the result list takes a file's small icon from; GetFileIcon when unset.
    std::function<QPixmap(const std::string& path, std::uint32_t flags)> fileIconSource;

private slots:
    void cmdFind_Click();
    void cmdClear_Click();
    void cmdAbout_Click();
    void cmdExit_Click();
    void cmdBrowse_Click();
    void lvwList_ColumnClick(int column);
    void lvwList_DblClick();
    void lvwList_ContextMenu(const QPoint& where);
    void mnuOpen_Click();

protected:
    void OnResize() override;
    void OnUnload() override;
    // Closing the window ends the program, also while a search runs: a folder that never
    // answers must not keep the user from leaving.
    void closeEvent(QCloseEvent* event) override;

private:
    // Names every control for screen readers (frmMainAccessible.cpp).
    void NameControls();
    // Makes the result list's menu (frmMainList.cpp).
    void MakeListMenu();
    static std::optional<toolkit::AviClip> ReadClip(const QString& path);

    // The search (frmMainSearch.cpp). The window's thread puts the window into its busy state and
    // starts the search on a thread of its own; that thread runs SearchFolder or SearchFolderTree
    // and touches no Qt object. The window's thread shows the folders it names, fills the list
    // with its rows when it ends, writes the summary, and leaves the busy state.
    struct SearchRequest {
        std::string folder;
        std::string pattern;
        bool subfolders = true;
        bool followed = false; // onFolderEntered is called, the search waiting for it
    };
    class SearchRun; // what the two threads hand each other
    void EnterBusyState(const QString& pattern);
    void StartSearch(SearchRequest request);
    static mVespra::SearchResult SearchFolder(const SearchRequest& request,
                                              mVespra::SearchSink& sink);
    static mVespra::SearchResult SearchFolderTree(const SearchRequest& request,
                                                  mVespra::SearchSink& sink);
    // Called by the search thread, queued, when it has something new for the window.
    Q_INVOKABLE void OnSearchPosted();
    void ShowFoldersNamed(const std::vector<std::string>& folders);
    void FollowSearch(const std::string& folder);
    void EndSearch(mVespra::SearchResult result, std::exception_ptr failure);
    void ShowResults(mVespra::SearchResult result);
    void LeaveBusyState(std::exception_ptr failure);
    // The window goes while a search runs: the search posts nothing more to it.
    void CancelSearch();
    // Lists the rows a search made.
    void FillResultList(std::unique_ptr<mVespra::FileRows> made);
    void AddFixedIcons();

    std::shared_ptr<SearchRun> m_run;
    std::chrono::steady_clock::time_point m_searchStarted;
    std::chrono::steady_clock::time_point m_searchShown; // folder texts last shown
    bool m_searchSubfolders = false;
    QTimer* m_showTimer = nullptr;
    QPointer<QWidget> m_focusBefore;

    // A search runs exactly while the window's input is blocked. Events handled during a search
    // (a button's delayed click from its access key, say) must not start a command inside it.
    bool Busy() const { return InputBlocked(); }
};
