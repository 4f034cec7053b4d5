/*
 * Builds a small fixed-size dialog with an icon, four lines of text and one button. The
 * constructor creates and places the controls as children of the dialog, so Qt deletes them with
 * it. Each time the program shows the dialog, it is centred again, and the button closes it.
 */
#include "frmAbout.h"

#include "resources/Resources.h"
#include "toolkit/Accessibility.h"
#include "toolkit/Twips.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

frmAbout::frmAbout(QWidget* owner)
    : toolkit::Form(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                               Qt::MSWindowsFixedSizeDialogHint) {
    using toolkit::SetBounds;
    setObjectName(QStringLiteral("frmAbout"));
    SetCaption(QStringLiteral("关于 Vespra..."));
    setSizeGripEnabled(false);

    cmdOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    toolkit::NameAfterCaption(cmdOK, cmdOK->text());
    SetBounds(cmdOK, 3990, 270, 1000, 320);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(resources::ProgramIcon());
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setAccessibleName(QStringLiteral("Vespra 图标"));
    SetBounds(Image1, 225, 270, 480, 480);

    static const char* const captions[4] = {"标题:Vespra", "版本:1.0", "作者:Tarlin",
                                            "Email:tarlin@example.org"};
    for (int i = 0; i < 4; ++i) {
        lbl[i] = new QLabel(QString::fromUtf8(captions[i]), this);
        lbl[i]->setObjectName(QStringLiteral("lbl%1").arg(i));
        lbl[i]->setTextFormat(Qt::PlainText);
        // The tops run 270, 540, 810 and 1080; the width of 0 is a placeholder that adjustSize()
        // replaces.
        SetBounds(lbl[i], 1005, 270 + 270 * i, 0, 180);
        // Each label sizes itself to its caption.
        const QPoint topLeft = lbl[i]->pos();
        lbl[i]->adjustSize();
        lbl[i]->move(topLeft);
    }

    SetDefaultButton(cmdOK);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);

    SetClientSize(5190, 1455);
    // Pins the size just set, so this has to follow SetClientSize.
    setFixedSize(size());
    cmdOK->setFocus();
}

frmAbout::~frmAbout() = default;

void frmAbout::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window; skipping them leaves the dialog where the user moved it.
    if (!event->spontaneous())
        Form_Load();
    toolkit::Form::showEvent(event);
}

void frmAbout::Form_Load() {
    // An explicitly empty icon, so that the window does not take its owner's.
    setWindowIcon(QIcon());
    CenterOnOwner();
}

void frmAbout::cmdOK_Click() {
    close();
}
