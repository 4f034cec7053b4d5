#pragma once

#include "toolkit/Form.h"

#include "engine/mVespra.h"
#include "shell/modBrowse.h"
#include "toolkit/AviReader.h"

#include <QPixmap>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class PathCollection;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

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

    // Seams for tests, called during a search: for each folder the walk enters, and right
    // before the result list is filled (either may throw to inject a failure).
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
    void SearchFolder();
    void SearchFolderTree();
    // Lists the rows the walk made (made), or those of files and their statuses, made as they
    // are listed (made null).
    void FillResultList(std::unique_ptr<mVespra::FileRows> made, PathCollection* files,
                        const mVespra::FileStatuses* statuses);
    // The walkers' progress hook: the test seam, then a chance for Qt to paint.
    void OnSearchProgress(std::string_view folder);

    // What lets the window live while a search holds the thread: every ~40 ms Qt paints, plays
    // the clip and delivers its events; input reaches the blocked window and is dropped there,
    // while a close request from any side ends the program.
    class EventPump {
    public:
        void Pump(bool force = false);

    private:
        std::chrono::steady_clock::time_point m_last;
    };
    EventPump m_pump;
    void PumpEvents(bool force = false) { m_pump.Pump(force); }

    // A search runs exactly while the window's input is blocked. Events handled during a search
    // (a button's delayed click from its access key, say) must not start a command inside it.
    bool Busy() const { return InputBlocked(); }
};
