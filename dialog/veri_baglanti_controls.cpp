// The dialog's controls: kinds, names, captions, positions and tab order.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include <iterator>
#include <limits>
#include <string>

#include "dialog/veri_baglanti.h"

namespace zrk::gui {
namespace {

// Builds the connection-and-repair dialog's widget tree at fixed pixel positions: a two-page tab
// control, a progress bar with its own centred caption, and a bottom panel of three large buttons.
// buildControls is the entry point: it sets the window properties, creates the tab pages, fills
// them through buildConnectionPage and buildSignInPage, then adds the bar and the panel. Only
// after that does it call arrangeTabOrder, which needs every control, including the radio items
// reached through networkItems, to exist already. Helpers in the anonymous namespace set
// objectName and geometry together, so each control carries its own name.
constexpr int kEditorHeight = 21;
constexpr int kClientWidth = 438;
constexpr int kClientHeight = 476;
constexpr int kButtonPanelHeight = 83;
constexpr int kProgressHeight = 16;

// What the masked fields show instead of each character.
const char* const kHashMask = "lineedit-password-character: 35";  // '#'

// Sets the objectName, read as Latin-1, and the absolute geometry, then returns the same pointer
// with its own type, so creating and placing a control fits in one expression.
template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// The label is sized to its bold caption by adjustSize before it is moved, so callers give only
// the top-left corner and the width follows the text.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(QStringLiteral("MS Sans Serif"), 10);
    font.setBold(true);
    label->setFont(font);
    label->adjustSize();
    label->move(left, top);
    return label;
}

QLineEdit* makeEditor(QWidget* parent, const char* name, int left, int top, int width) {
    return place(new QLineEdit(parent), name, left, top, width, kEditorHeight);
}

void maskWithHash(QLineEdit* editor) {
    editor->setEchoMode(QLineEdit::Password);
    editor->setStyleSheet(QString::fromLatin1(kHashMask));
}

// Every panel button sits at top 16 with height 56 inside the 83-pixel panel; only left and width
// vary between callers.
QPushButton* makePanelButton(QWidget* parent, const char* name, const QString& caption, const char* picture,
                             int left, int width) {
    auto* button = place(new QPushButton(caption, parent), name, left, 16, width, 56);
    button->setIcon(QIcon(QString::fromLatin1(picture)));
    button->setIconSize(QSize(32, 32));
    // The dialog has no default button: Enter in a field presses nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The picture is centred in a label of fixed size rather than scaled to fit it.
QLabel* makePicture(QWidget* parent, const char* name, const char* picture, int left, int top, int width,
                    int height) {
    auto* label = place(new QLabel(parent), name, left, top, width, height);
    label->setPixmap(QPixmap(QString::fromLatin1(picture)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

void TVeriBaglantiFormu::buildControls() {
    setObjectName(QStringLiteral("VeriBaglantiFormu"));
    setWindowTitle(QStringLiteral("Bağlantı Ve Tamir Ayarları"));
    // CustomizeWindowHint keeps only the decorations listed here; setFixedSize below still fixes
    // the size whatever the min/max buttons offer.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(kClientWidth, kClientHeight);

    cxPageControl1 = place(new QTabWidget(this), "cxPageControl1", 0, -6, 435, 391);
    cxTabSheet2 = new QWidget;
    cxTabSheet2->setObjectName(QStringLiteral("cxTabSheet2"));
    cxTabSheet1 = new QWidget;
    cxTabSheet1->setObjectName(QStringLiteral("cxTabSheet1"));
    // Bağlantı is added first and made current, so the dialog opens on the connection page; the
    // pages are filled after they are added.
    cxPageControl1->addTab(cxTabSheet2, QStringLiteral("Bağlantı"));
    cxPageControl1->addTab(cxTabSheet1, QStringLiteral("Otomatik Oturum Açma"));
    cxPageControl1->setCurrentWidget(cxTabSheet2);
    buildConnectionPage(cxTabSheet2);
    buildSignInPage(cxTabSheet1);

    // The bar's top is 476 − 83 − 16 = 377, and it spans the full client width.
    pg = place(new QProgressBar(this), "pg", 0, kClientHeight - kButtonPanelHeight - kProgressHeight, kClientWidth,
               kProgressHeight);
    pg->setMinimum(0);
    pg->setTextVisible(false);
    // Our own line over the bar: a table name is shown as it is (the bar's own
    // format would read "%v" in a name as a number).
    pgText = place(new QLabel(pg), "pgText", 0, 0, kClientWidth, kProgressHeight);
    pgText->setAlignment(Qt::AlignCenter);
    pgText->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden at start; the progress methods show it while a pass runs.
    pg->hide();
    buildButtonPanel();
    arrangeTabOrder();
}

void TVeriBaglantiFormu::buildConnectionPage(QWidget* page) {
    Label1 = makeLabel(page, "Label1", QStringLiteral("Host :"), 105, 19);
    edit2 = makeEditor(page, "edit2", 152, 18, 251);
    Label2 = makeLabel(page, "Label2", QStringLiteral("Database :"), 69, 58);
    cxComboBox1 = place(new QComboBox(page), "cxComboBox1", 152, 57, 155, kEditorHeight);
    // Editable so a name missing from the list can be typed; NoInsert keeps typed text out of the
    // item list.
    cxComboBox1->setEditable(true);
    cxComboBox1->setInsertPolicy(QComboBox::NoInsert);
    Label3 = makeLabel(page, "Label3", QStringLiteral("Kullanıcı Adı :"), 52, 97);
    edit3 = makeEditor(page, "edit3", 152, 96, 143);
    maskWithHash(edit3);
    Label4 = makeLabel(page, "Label4", QStringLiteral("Şifre :"), 105, 136);
    edit4 = makeEditor(page, "edit4", 152, 135, 143);
    maskWithHash(edit4);
    Label6 = makeLabel(page, "Label6", QStringLiteral("Veri Ambarı :"), 56, 174);
    typeedit = place(new QComboBox(page), "typeedit", 152, 171, 121, kEditorHeight);
    typeedit->setEditable(true);
    typeedit->setInsertPolicy(QComboBox::NoInsert);
    // The items come from protocolNames(); if kDefaultProtocol is not among them, findText gives
    // −1 and no item is selected.
    for (const std::string& name : protocolNames()) typeedit->addItem(QString::fromStdString(name));
    typeedit->setCurrentIndex(typeedit->findText(QString::fromLatin1(kDefaultProtocol)));
    Label5 = makeLabel(page, "Label5", QStringLiteral("Web Veri Ambarı :"), 20, 209);
    edit5 = makeEditor(page, "edit5", 152, 205, 251);
    // As the status line it holds every table name of a pass; Qt's default would cut it at 32,767 characters.
    edit5->setMaxLength(std::numeric_limits<int>::max());
    useprovidercheck = place(new QCheckBox(QStringLiteral("Webdeki veri ambarını kullan"), page), "useprovidercheck",
                             152, 237, 193, kEditorHeight);

    cxButton1 = place(new QToolButton(page), "cxButton1", 313, 55, 90, 101);
    cxButton1->setText(QStringLiteral("&Bağlan"));
    cxButton1->setIcon(QIcon(QStringLiteral(":/pictures/connect.png")));
    cxButton1->setIconSize(QSize(48, 48));
    cxButton1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    cxButton1->setFocusPolicy(Qt::StrongFocus);

    cxImage1 = makePicture(page, "cxImage1", ":/pictures/database.png", 6, 253, 140, 100);

    cxRadioGroup1 = place(new QGroupBox(QStringLiteral(" Network Konfigrasyonu "), page), "cxRadioGroup1", 152, 259,
                          185, 94);
    // The button group belongs to the dialog, not the group box. Each item's id equals its
    // position (0 to 2), so the checked id is also the item's index.
    networkItems = new QButtonGroup(this);
    networkItems->setObjectName(QStringLiteral("cxRadioGroup1Items"));
    const QString items[] = {QStringLiteral("Server"), QStringLiteral("Network Kullanıcısı"),
                             QStringLiteral("İnternet(WAN) Kullanıcısı")};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(items[i], cxRadioGroup1);
        // Gives names such as "cxRadioGroup1Item0". Item tops step by 22 (20, 42, 64), so all
        // three fit in the 94-pixel group.
        item->setObjectName(QStringLiteral("cxRadioGroup1Item%1").arg(i));
        item->setGeometry(10, 20 + i * 22, 170, 20);
        networkItems->addButton(item, i);
    }
    // Item 0 ("Server") is checked until loaded settings choose another.
    networkItems->button(0)->setChecked(true);
}

void TVeriBaglantiFormu::buildSignInPage(QWidget* page) {
    autologincheck = place(new QCheckBox(QStringLiteral("Kullanıcı Adı ve Parolayı &Hatırla"), page),
                           "autologincheck", 152, 64, 169, kEditorHeight);
    Label7 = makeLabel(page, "Label7", QStringLiteral("Kullanıcı Adı :"), 52, 97);
    autologinuseredit = makeEditor(page, "autologinuseredit", 152, 96, 143);
    Label8 = makeLabel(page, "Label8", QStringLiteral("Şifre :"), 105, 136);
    autologinpasswordedit = makeEditor(page, "autologinpasswordedit", 152, 135, 143);
    maskWithHash(autologinpasswordedit);  // a password: masked like the database password
    cxImage2 = makePicture(page, "cxImage2", ":/pictures/signin.png", 192, 176, 65, 57);
}

void TVeriBaglantiFormu::buildButtonPanel() {
    cxGroupBox1 = place(new QGroupBox(this), "cxGroupBox1", 0, kClientHeight - kButtonPanelHeight, kClientWidth,
                        kButtonPanelHeight);
    fixButton = makePanelButton(cxGroupBox1, "fixButton", QStringLiteral("&Düzelt"), ":/pictures/repair.png", 11, 110);
    cxButton3 = makePanelButton(cxGroupBox1, "cxButton3", QStringLiteral("&Tamam"), ":/pictures/ok.png", 293, 134);
    cxButton2 = makePanelButton(cxGroupBox1, "cxButton2", QStringLiteral("&Optimize"), ":/pictures/optimize.png",
                                127, 110);
    // A hint that is never displayed: hint display is not switched on.
    cxButton2->setStatusTip(QStringLiteral("Defrag ve İndeks Düzeltimi"));
}

// The order runs across both tab pages. cxComboBox1 comes after the radio items even though it
// sits second on its page.
void TVeriBaglantiFormu::arrangeTabOrder() {
    QWidget* const order[] = {
        cxPageControl1,
        edit2, edit3, edit4, typeedit, edit5, useprovidercheck, cxButton1,
        networkItems->button(0), networkItems->button(1), networkItems->button(2), cxComboBox1,
        autologincheck, autologinuseredit, autologinpasswordedit,
        fixButton, cxButton3, cxButton2,
    };
    // Each call links a control to the one before it, so n controls take n − 1 calls; starting at
    // 1 keeps i − 1 in range.
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace zrk::gui
