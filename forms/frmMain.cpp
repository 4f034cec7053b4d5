#include "frmMain.h"

#include "forms/frmAbout.h"

#include "resources/Resources.h"
#include "shell/modBrowse.h"
#include "toolkit/Animation.h"
#include "toolkit/AviReader.h"
#include "toolkit/GroupBoxStyle.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"
#include "toolkit/ListView.h"
#include "toolkit/OffThread.h"
#include "toolkit/StatusBar.h"
#include "toolkit/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#include <memory>
#include <stdexcept>

namespace {

// The typeface of the list, the status bar and the folder box: the name stays the one the
// window was designed with; the application maps it to an installed CJK family.
QFont SongTi9() {
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

// Text in the system's window-text colour on the system's window (edit field) colour.
void UseWindowColours(QWidget* w) {
    QPalette palette = w->palette();
    const QPalette system = QApplication::palette();
    // A disabled box keeps the style's greyed look.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Text, system.color(group, QPalette::Text));
        palette.setColor(group, QPalette::Base, system.color(group, QPalette::Base));
    }
    w->setPalette(palette);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption) {
    auto* check = new QCheckBox(caption, parent);
    check->setObjectName(QLatin1String(name));
    return check;
}

// A label that sizes itself to its caption, keeping its left and top.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

void FitToCaption(QLabel* label) {
    const QPoint topLeft = label->pos();
    label->adjustSize();
    label->move(topLeft);
}

// The steps of the resize handler fail the way a window refuses a size: a negative size, or an
// outer size set while the window is minimised or maximised.
void RequireSize(double twips) {
    if (twips < 0)
        throw std::range_error("negative size");
}

template <typename Step> void Ignoring(Step&& step) {
    try {
        step();
    } catch (...) {
        // The step is skipped; the next one runs.
    }
}

} // namespace

frmMain::frmMain(QWidget* parent)
    : toolkit::Form(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    using toolkit::SetBounds;
    setObjectName(QStringLiteral("frmMain"));
    SetCaption(QStringLiteral("Vespra"));
    setWindowIcon(QIcon(resources::ProgramIcon()));
    setSizeGripEnabled(false);
    clipFolder = QCoreApplication::applicationDirPath();

    const QColor windowColour = QApplication::palette().color(QPalette::Base);
    const QColor maskColour(192, 192, 192);

    imgDir = new toolkit::ImageList(this);
    imgDir->setObjectName(QStringLiteral("imgDir"));
    imgDir->SetMaskColor(maskColour);
    imgDir->SetBackColor(windowColour);
    for (const QString& key : resources::PictureKeys())
        imgDir->Add(key, resources::PictureOn(key, windowColour));

    imgList = new toolkit::ImageList(this);
    imgList->setObjectName(QStringLiteral("imgList"));
    imgList->SetMaskColor(maskColour);
    imgList->SetBackColor(windowColour);

    cmdFind = MakeButton(this, "cmdFind", QStringLiteral("开始查找(&I)"));
    SetBounds(cmdFind, 5760, 60, 1200, 350);
    cmdClear = MakeButton(this, "cmdClear", QStringLiteral("清除结果(&C)"));
    SetBounds(cmdClear, 5760, 460, 1200, 350);
    cmdAbout = MakeButton(this, "cmdAbout", QStringLiteral("关于(&A)"));
    SetBounds(cmdAbout, 5760, 860, 1200, 350);
    cmdExit = MakeButton(this, "cmdExit", QStringLiteral("退出(&X)"));
    SetBounds(cmdExit, 5760, 1260, 1200, 350);

    aniVespra = new toolkit::Animation(this);
    aniVespra->setObjectName(QStringLiteral("aniVespra"));
    aniVespra->setFocusPolicy(Qt::NoFocus);
    SetBounds(aniVespra, 5760, 1665, 1200, 600);

    fam = new QGroupBox(QStringLiteral("名称和位置"), this);
    fam->setObjectName(QStringLiteral("fam"));
    fam->setFocusPolicy(Qt::NoFocus);
    toolkit::KeepGroupBoxFrame(fam); // painted often while busy: no zone lookup per paint
    SetBounds(fam, 90, 180, 5535, 2145);

    lbl[0] = MakeLabel(fam, "lbl0", QStringLiteral("名称(&N):"));
    SetBounds(lbl[0], 210, 420, 720, 180);

    cboSearch = toolkit::MakeEditableCombo(fam);
    cboSearch->setObjectName(QStringLiteral("cboSearch"));
    SetBounds(cboSearch, 990, 360, 4335, 300);

    lbl[1] = MakeLabel(fam, "lbl1", QStringLiteral("搜索(&L):"));
    SetBounds(lbl[1], 210, 840, 720, 180);

    icboDirs = new toolkit::ImageCombo(fam);
    icboDirs->setObjectName(QStringLiteral("icboDirs"));
    icboDirs->setFont(SongTi9());
    UseWindowColours(icboDirs);
    icboDirs->SetImageList(imgDir);
    SetBounds(icboDirs, 990, 780, 4335, 315);

    chkSubs = MakeCheck(fam, "chkSubs", QStringLiteral("包含子文件夹(&S)"));
    chkSubs->setChecked(true);
    SetBounds(chkSubs, 990, 1230, 1665, 285);

    cmdBrowse = MakeButton(fam, "cmdBrowse", QStringLiteral("浏览(&B)..."));
    SetBounds(cmdBrowse, 4225, 1230, 1100, 350);

    chkLoadIcon = MakeCheck(fam, "chkLoadIcon", QStringLiteral("获取文件图标(&G)"));
    chkLoadIcon->setChecked(false);
    SetBounds(chkLoadIcon, 990, 1530, 1665, 225);

    // With its buddy the label shows the access key underlined instead of the "&", and only then
    // does its caption have its final width.
    lbl[0]->setBuddy(cboSearch);
    lbl[1]->setBuddy(icboDirs);
    FitToCaption(lbl[0]);
    FitToCaption(lbl[1]);

    lvwList = new toolkit::ListView(this);
    lvwList->setObjectName(QStringLiteral("lvwList"));
    lvwList->setFont(SongTi9());
    UseWindowColours(lvwList);
    SetBounds(lvwList, 0, 2430, 7065, 1890);
    lvwList->AddColumn(QStringLiteral("名称"), 1500);
    lvwList->AddColumn(QStringLiteral("所在文件夹"), 4000);
    lvwList->AddColumn(QStringLiteral("大小"), 1200);
    lvwList->AddColumn(QStringLiteral("类型"), 800);
    lvwList->AddColumn(QStringLiteral("修改时间"), 1800);
    lvwList->SetSmallIcons(imgList);

    sbarMain = new toolkit::StatusBar(this);
    sbarMain->setObjectName(QStringLiteral("sbarMain"));
    sbarMain->setFont(SongTi9());
    sbarMain->setFocusPolicy(Qt::NoFocus);
    SetBounds(sbarMain, 0, 4320, 7080, 270);
    // The panel fills the bar as it stretches with the window (not a fixed 6800), so that the long
    // folder texts of a search get the whole width.
    sbarMain->SetPanelMinWidth(2000);

    // The order of the tab indexes, among the controls that can take the focus.
    QWidget* const tabOrder[] = {cboSearch, icboDirs, chkSubs,  cmdBrowse,   lvwList,
                                 cmdFind,   cmdExit,  cmdAbout, chkLoadIcon, cmdClear};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    SetDefaultButton(cmdFind);
    SetCancelButton(cmdExit);
    NameControls();

    connect(cmdFind, &QPushButton::clicked, this, &frmMain::cmdFind_Click);
    connect(cmdClear, &QPushButton::clicked, this, &frmMain::cmdClear_Click);
    connect(cmdAbout, &QPushButton::clicked, this, &frmMain::cmdAbout_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmMain::cmdExit_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmMain::cmdBrowse_Click);
    connect(lvwList, &toolkit::ListView::ColumnClick, this, &frmMain::lvwList_ColumnClick);
    connect(lvwList, &toolkit::ListView::DblClick, this, &frmMain::lvwList_DblClick);
    MakeListMenu();

    SetClientSize(7080, 4590);
    // Dragging the border stops at the minimum; the resize handler still keeps it against sizes
    // that come otherwise.
    SetMinimumOuterSize(7200, 4800);
    CenterOnScreen();
    cboSearch->setFocus();
}

frmMain::~frmMain() {
    CancelSearch();
}

void frmMain::Load() {
    show();

    modBrowse::FillDriveList(*icboDirs, driveSources);

    blnAniLoaded = aniVespra->Open(ReadClip(clipFolder + QStringLiteral("/vespra.avi")));
}

std::optional<toolkit::AviClip> frmMain::ReadClip(const QString& path) {
    // Read off the window's thread, so that a folder that does not answer holds up a thread and
    // not the window, which paints meanwhile; a clip that takes longer than this counts as
    // absent, and so does one with no thread to read it.
    constexpr auto kLongest = std::chrono::seconds(1);
    auto clip = toolkit::OffThread::Shared().Await(
        [path]() -> std::optional<toolkit::AviClip> {
            // Only an ordinary, readable file counts; a folder of that name, an unreadable file
            // or one the animation cannot open all mean: no animation, and no message.
            const QFileInfo info(path);
            if (!info.isFile() || info.isHidden() || !info.isReadable()) {
                return std::nullopt;
            }
            return toolkit::ReadAviFile(QFile::encodeName(path).toStdString());
        },
        kLongest);
    return clip ? std::move(*clip) : std::nullopt;
}

void frmMain::OnResize() {
    using namespace toolkit;
    // Outer sizes cannot be set while the window is minimised or maximised.
    const auto requireNormal = [this] {
        if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
            throw std::logic_error("window not in its normal state");
    };

    Ignoring([&] {
        const float w = static_cast<float>(OuterWidth());
        if (w < 7200.0f) {
            requireNormal();
            SetOuterWidth(7200);
        }
    });
    Ignoring([&] {
        const float h = static_cast<float>(OuterHeight());
        if (h < 4800.0f) {
            requireNormal();
            SetOuterHeight(4800);
        }
    });
    Ignoring([&] {
        const float left =
            static_cast<float>(ScaleWidth()) - static_cast<float>(Width(cmdFind)) - 100.0f;
        SetLeft(cmdFind, left);
    });
    Ignoring([&] { SetLeft(cmdClear, static_cast<float>(Left(cmdFind))); });
    Ignoring([&] { SetLeft(cmdAbout, static_cast<float>(Left(cmdFind))); });
    Ignoring([&] { SetLeft(cmdExit, static_cast<float>(Left(cmdFind))); });
    Ignoring([&] { SetLeft(aniVespra, static_cast<float>(Left(cmdFind))); });
    Ignoring([&] {
        const float width = static_cast<float>(Left(cmdFind)) - 250.0f;
        RequireSize(width);
        SetWidth(fam, width);
    });
    Ignoring([&] {
        const float width = static_cast<float>(Width(fam)) - 1200.0f;
        RequireSize(width);
        SetWidth(cboSearch, width);
    });
    Ignoring([&] {
        const float width = static_cast<float>(Width(cboSearch));
        RequireSize(width);
        SetWidth(icboDirs, width);
    });
    Ignoring([&] {
        const float left = static_cast<float>(Left(cboSearch)) +
                           static_cast<float>(Width(cboSearch)) -
                           static_cast<float>(Width(cmdBrowse));
        SetLeft(cmdBrowse, left);
    });
    Ignoring([&] {
        const float width = static_cast<float>(ScaleWidth());
        RequireSize(width);
        SetWidth(lvwList, width);
    });
    Ignoring([&] {
        const float height = static_cast<float>(ScaleHeight()) - 2700.0f;
        RequireSize(height);
        SetHeight(lvwList, height);
    });
}

void frmMain::OnUnload() {
    blnAniLoaded = false;
    // Ending the program closes every window at once and asks nothing.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible())
            w->hide();
    }
    // Outside any event loop there is nothing to end yet, and Qt would keep the request and
    // make the next modal window return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (Busy()) {
        // The search thread or a reader may be held up inside the kernel for as long as its
        // file system stalls, and cannot be stopped: nothing is left to save, so the program
        // ends here.
        // The window goes first: a reader waiting in the kernel keeps the process (and so its
        // connection to the display) until its file system answers.
        OnUnload();
        hide();
        QGuiApplication::sync();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    Form::closeEvent(event);
}

void frmMain::cmdExit_Click() {
    close();
}

void frmMain::cmdAbout_Click() {
    if (Busy()) {
        return;
    }
    frmAbout about(this);
    about.exec();
}
