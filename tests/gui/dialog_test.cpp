// The settings dialog without a database: its controls, loading and saving the
// settings file, the database list, the host rule and the allowfixdb switch.

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "dialog/backup_keeping.h"
#include "tests/gui/harness.h"
#include "tests/gui/modal_answerer.h"
#include "tests/settings/round_trip.h"
#include "tests/support/local_port.h"

namespace zrk::test {
namespace {

using gui::TVeriBaglantiFormu;

// One control's expected geometry, found by object name; a height of -1 skips the height check for
// controls that keep their own.
struct Placement {
    const char* name;
    int left, top, width, height;  // height -1: the control's own
};

TEST(DialogLayout, EveryControlSitsWhereTheOperatorExpectsIt) {
    SettingsFolder folder;
    auto dialog = showDialog(folder.context());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Bağlantı Ve Tamir Ayarları"));
    // Minimum and maximum are the same size, so the dialog cannot be resized.
    EXPECT_EQ(dialog->minimumSize(), QSize(438, 476));
    EXPECT_EQ(dialog->maximumSize(), QSize(438, 476));
    EXPECT_EQ(dialog->font().family(), QStringLiteral("Tahoma"));

    // QWidget::geometry is relative to the parent, so controls on the tab pages and inside the
    // button group box are placed within those, not within the dialog.
    const Placement placements[] = {
        {"cxPageControl1", 0, -6, 435, 391},
        {"edit2", 152, 18, 251, -1},        {"cxComboBox1", 152, 57, 155, -1},
        {"edit3", 152, 96, 143, -1},        {"edit4", 152, 135, 143, -1},
        {"typeedit", 152, 171, 121, -1},    {"edit5", 152, 205, 251, -1},
        {"useprovidercheck", 152, 237, 193, -1},
        {"cxButton1", 313, 55, 90, 101},    {"cxImage1", 6, 253, 140, 100},
        {"cxRadioGroup1", 152, 259, 185, 94},
        {"autologincheck", 152, 64, 169, -1}, {"autologinuseredit", 152, 96, 143, -1},
        {"autologinpasswordedit", 152, 135, 143, -1}, {"cxImage2", 192, 176, 65, 57},
        {"pg", 0, 377, 438, 16},            {"cxGroupBox1", 0, 393, 438, 83},
        {"fixButton", 11, 16, 110, 56},     {"cxButton2", 127, 16, 110, 56},
        {"cxButton3", 293, 16, 134, 56},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        const QRect geometry = child<QWidget>(*dialog, p.name)->geometry();
        EXPECT_EQ(geometry.topLeft(), QPoint(p.left, p.top));
        EXPECT_EQ(geometry.width(), p.width);
        if (p.height >= 0) {
            EXPECT_EQ(geometry.height(), p.height);
        }
    }

    // left and top are checked only for labels; the button table below reuses the struct and
    // leaves them at zero.
    struct Caption { const char* name; const char* text; int left, top; };
    const Caption labels[] = {
        {"Label1", "Host :", 105, 19},          {"Label2", "Database :", 69, 58},
        {"Label3", "Kullanıcı Adı :", 52, 97},  {"Label4", "Şifre :", 105, 136},
        {"Label6", "Veri Ambarı :", 56, 174},   {"Label5", "Web Veri Ambarı :", 20, 209},
        {"Label7", "Kullanıcı Adı :", 52, 97},  {"Label8", "Şifre :", 105, 136},
    };
    for (const Caption& c : labels) {
        SCOPED_TRACE(c.name);
        auto* label = child<QLabel>(*dialog, c.name);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label->pos(), QPoint(c.left, c.top));
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->font().pointSize(), 10);
        // Every label shares one bold, 10-point font.
        EXPECT_EQ(label->font().family(), QStringLiteral("MS Sans Serif"));
    }

    const Caption buttons[] = {
        {"cxButton1", "&Bağlan", 0, 0}, {"fixButton", "&Düzelt", 0, 0},
        {"cxButton2", "&Optimize", 0, 0}, {"cxButton3", "&Tamam", 0, 0},
        {"useprovidercheck", "Webdeki veri ambarını kullan", 0, 0},
        {"autologincheck", "Kullanıcı Adı ve Parolayı &Hatırla", 0, 0},
    };
    for (const Caption& c : buttons) {
        SCOPED_TRACE(c.name);
        auto* button = child<QAbstractButton>(*dialog, c.name);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
        // No push button is default or auto-default, which is why Return in a line editor presses
        // nothing, as DialogKeys checks.
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            EXPECT_FALSE(push->autoDefault() || push->isDefault());
        }
    }
    // cxButton1 carries an icon and cxImage1 is a label showing a pixmap.
    EXPECT_FALSE(child<QAbstractButton>(*dialog, "cxButton1")->icon().isNull());
    EXPECT_FALSE(child<QLabel>(*dialog, "cxImage1")->pixmap().isNull());

    auto* group = child<QGroupBox>(*dialog, "cxRadioGroup1");
    EXPECT_EQ(group->title(), QStringLiteral(" Network Konfigrasyonu "));
    QStringList items;
    // The item texts are compared in the order findChildren returns them.
    for (auto* item : group->findChildren<QRadioButton*>()) items << item->text();
    EXPECT_EQ(items, (QStringList{"Server", "Network Kullanıcısı", "İnternet(WAN) Kullanıcısı"}));

    auto* typeedit = child<QComboBox>(*dialog, "typeedit");
    QStringList protocols;
    for (int i = 0; i < typeedit->count(); ++i) protocols << typeedit->itemText(i);
    // The protocol list is fixed and in this order; a stored protocol outside it is not added, as
    // AnUnknownProtocolLeavesTheFieldEmpty checks.
    EXPECT_EQ(protocols, (QStringList{"mysql-3.23", "mysql-4.0", "mysql-4.1", "mysql-5", "mysqld-5",
                                      "postgresql-7.4", "mssql", "sybase", "interbase-6", "firebird-1.5",
                                      "sqlite-3", "oracle-9i"}));

    auto* pages = child<QTabWidget>(*dialog, "cxPageControl1");
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Bağlantı"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Otomatik Oturum Açma"));
    // The page shown is cxTabSheet2 and the tab at index 1 is hidden; TheSignInPageCannotBeReached
    // checks that this holds whatever the operator presses.
    EXPECT_EQ(pages->currentWidget(), child<QWidget>(*dialog, "cxTabSheet2"));
    EXPECT_FALSE(pages->isTabVisible(1));
    // The progress bar is hidden and the repair button shown when no settings say otherwise.
    EXPECT_FALSE(child<QProgressBar>(*dialog, "pg")->isVisible());
    EXPECT_TRUE(child<QPushButton>(*dialog, "fixButton")->isVisible());
}

TEST(DialogLayout, PasswordsAreMaskedWithTheirOwnCharacter) {
    SettingsFolder folder;
    auto dialog = showDialog(folder.context());
    for (const char* name : {"edit3", "edit4", "autologinpasswordedit"}) {
        SCOPED_TRACE(name);
        auto* editor = child<QLineEdit>(*dialog, name);
        EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
        // The password character comes from the editor's own style, so a style set on that editor
        // alone is honoured; '#' is compared as its character code.
        EXPECT_EQ(editor->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, editor), int('#'));
    }
    for (const char* name : {"edit2", "edit5", "autologinuseredit"})
        EXPECT_EQ(child<QLineEdit>(*dialog, name)->echoMode(), QLineEdit::Normal) << name;
}

// Presses `key` `count` times from `start` and names each control reached;
// the page control's tab bar counts as the page control.
QStringList tabWalk(const QWidget& dialog, const char* start, int count, Qt::Key key = Qt::Key_Tab) {
    child<QWidget>(dialog, start)->setFocus();
    const QWidget* tabBar = child<QTabWidget>(dialog, "cxPageControl1")->tabBar();
    QStringList visited;
    for (int i = 0; i < count; ++i) {
        // Each key goes to whatever holds focus now, so the walk follows the dialog's own tab
        // order rather than a list in the test.
        QTest::keyClick(QApplication::focusWidget(), key);
        const QWidget* focused = QApplication::focusWidget();
        // The page control's tab bar has no name of its own among the dialog's controls, so it is
        // reported as the page control.
        visited << (focused == tabBar ? QStringLiteral("cxPageControl1") : focused->objectName());
    }
    return visited;
}

TEST(DialogLayout, TabFollowsTheFieldOrder) {
    SettingsFolder folder;
    auto dialog = showDialog(folder.context());
    // Within the page, then the button panel, then round to the page control.
    EXPECT_EQ(tabWalk(*dialog, "edit2", 13),
              (QStringList{"edit3", "edit4", "typeedit", "edit5", "useprovidercheck", "cxButton1",
                           "cxRadioGroup1Item0", "cxComboBox1", "fixButton", "cxButton3", "cxButton2",
                           "cxPageControl1", "edit2"}));
}

TEST(DialogLayout, TabEntersTheNetworkGroupAtItsCheckedItem) {
    struct Case { const char* stored; const char* stop; };
    // Stored values 2 and 1 check those items; 7 matches no item, and Tab then enters the group at
    // its first item.
    for (const Case c : {Case{"2", "cxRadioGroup1Item2"}, Case{"1", "cxRadioGroup1Item1"},
                         Case{"7", "cxRadioGroup1Item0"}}) {
        SCOPED_TRACE(c.stored);
        SettingsFolder folder;
        folder.write({{"VT_NETWORK_TYPE", c.stored}});
        auto dialog = showDialog(folder.context());
        // From cxButton1, Tab stops once inside the group, at the checked item, and the next Tab
        // leaves for cxComboBox1.
        EXPECT_EQ(tabWalk(*dialog, "cxButton1", 2), (QStringList{c.stop, "cxComboBox1"}));
        // Backtab from cxComboBox1 meets the same single stop, so the group is one tab stop in
        // both directions.
        EXPECT_EQ(tabWalk(*dialog, "cxComboBox1", 2, Qt::Key_Backtab), (QStringList{c.stop, "cxButton1"}));
        // Passing through changes nothing.
        QTest::mouseClick(child<QPushButton>(*dialog, "cxButton3"), Qt::LeftButton);
        // Focus landing on an item must not check it, or a stored 7 would be saved as the first
        // item's value.
        EXPECT_EQ(folder.read("VT_NETWORK_TYPE"), c.stored);
    }
}

TEST(DialogLayout, TheSignInPageCannotBeReached) {
    SettingsFolder folder;
    auto dialog = showDialog(folder.context());
    auto* pages = child<QTabWidget>(*dialog, "cxPageControl1");
    QTabBar* tabs = pages->tabBar();
    auto* edit2 = child<QLineEdit>(*dialog, "edit2");
    struct Way {
        const char* how;
        QWidget* focus;
        std::function<void()> go;
    };
    // Each way is one a QTabWidget uses to change pages: Ctrl+Tab and Ctrl+Shift+Tab from a field,
    // and Right, End and the wheel on the tab bar.
    const Way ways[] = {
        {"Ctrl+Tab", edit2, [edit2] { QTest::keyClick(edit2, Qt::Key_Tab, Qt::ControlModifier); }},
        {"Ctrl+Shift+Tab", edit2,
         [edit2] { QTest::keyClick(edit2, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"Right on the tabs", tabs, [tabs] { QTest::keyClick(tabs, Qt::Key_Right); }},
        {"End on the tabs", tabs, [tabs] { QTest::keyClick(tabs, Qt::Key_End); }},
        {"wheel on the tabs", tabs, [tabs] {
             // One notch of the wheel, -120, over the bar's left edge, sent straight to the tab
             // bar.
             QWheelEvent wheel(QPointF(10, 5), tabs->mapToGlobal(QPointF(10, 5)), QPoint(), QPoint(0, -120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(tabs, &wheel);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.how);
        way.focus->setFocus();
        way.go();
        // After every way the current page is still cxTabSheet2.
        EXPECT_EQ(pages->currentWidget(), child<QWidget>(*dialog, "cxTabSheet2"));
    }
}

TEST(DialogLoading, EveryFieldComesFromTheSettingsFile) {
    SettingsFolder folder;
    // Values hold '=' and non-ASCII letters, the protocol is in capitals and the network type is
    // "$2", to show how each is read.
    folder.write({{"PASSWORD", "gizli=şifre"}, {"USERNAME", "müdür"}, {"DB_SERVER", "127.0.0.1:3307"},
                  {"DB_NAME", "Çarşı"}, {"SOAP", "http://ağ.example/soap"}, {"AUTO_LOGIN", "Y"},
                  {"AUTO_LOGIN_USER", "İsmail"}, {"AUTO_LOGIN_PASSWORD", "ğüşıöç"}, {"DB_TYPE", "MYSQLD-5"},
                  {"EX_PROVIDER", "Y"}, {"VT_NETWORK_TYPE", "$2"}});
    auto dialog = showDialog(folder.context());
    // A value keeps everything after the first '=', so "gizli=şifre" comes back whole.
    EXPECT_EQ(child<QLineEdit>(*dialog, "edit4")->text(), QStringLiteral("gizli=şifre"));
    EXPECT_EQ(child<QLineEdit>(*dialog, "edit3")->text(), QStringLiteral("müdür"));
    EXPECT_EQ(child<QLineEdit>(*dialog, "edit2")->text(), QStringLiteral("127.0.0.1:3307"));
    EXPECT_EQ(child<QComboBox>(*dialog, "cxComboBox1")->currentText(), QStringLiteral("Çarşı"));
    EXPECT_EQ(child<QLineEdit>(*dialog, "edit5")->text(), QStringLiteral("http://ağ.example/soap"));
    EXPECT_TRUE(child<QCheckBox>(*dialog, "autologincheck")->isChecked());
    EXPECT_EQ(child<QLineEdit>(*dialog, "autologinuseredit")->text(), QStringLiteral("İsmail"));
    EXPECT_EQ(child<QLineEdit>(*dialog, "autologinpasswordedit")->text(), QStringLiteral("ğüşıöç"));
    // The protocol is matched without regard to case and shown in the list's own spelling.
    EXPECT_EQ(child<QComboBox>(*dialog, "typeedit")->currentText(), QStringLiteral("mysqld-5"));
    EXPECT_TRUE(child<QCheckBox>(*dialog, "useprovidercheck")->isChecked());
    // "$2" checks the third item.
    EXPECT_TRUE(child<QRadioButton>(*dialog, "cxRadioGroup1Item2")->isChecked());
}

TEST(DialogLoading, AMissingFileGivesTheDefaults) {
    SettingsFolder folder;
    auto dialog = showDialog(folder.context());
    // With no settings file, each field shows its default.
    EXPECT_EQ(child<QLineEdit>(*dialog, "edit2")->text(), QStringLiteral("localhost"));
    EXPECT_EQ(child<QLineEdit>(*dialog, "edit3")->text(), QStringLiteral("root"));
    EXPECT_EQ(child<QComboBox>(*dialog, "cxComboBox1")->currentText(), QStringLiteral("ZerkovaLodrinData"));
    EXPECT_EQ(child<QLineEdit>(*dialog, "edit5")->text(), QStringLiteral("localhost"));
    EXPECT_EQ(child<QComboBox>(*dialog, "typeedit")->currentText(), QStringLiteral("mysql-5"));
    EXPECT_FALSE(child<QCheckBox>(*dialog, "autologincheck")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(*dialog, "cxRadioGroup1Item0")->isChecked());
}

TEST(DialogLoading, AnUnreadableFileIsNamedWithItsReasonBeforeTheDefaultsAreShown) {
    SettingsFolder folder;
    // What stands where the file should be cannot be read: a folder (root reads any file).
    std::filesystem::create_directory(folder.settingsFile());
    ModalAnswerer answerer;
    // One box is expected while showDialog runs, and it is answered with Ok.
    answerer.answer(QMessageBox::Ok);
    auto dialog = showDialog(folder.context());

    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes().front().title, kTitle);
    // The text names the file, gives the reason and says the fields hold defaults.
    EXPECT_EQ(answerer.boxes().front().text,
              QStringLiteral("Ayar dosyası okunamadı: ") + QString::fromStdString(folder.settingsFile().string()) +
                  QStringLiteral("\ndüzenli bir dosya değil (FIFO, aygıt ya da klasör)\n"
                                 "Alanlarda varsayılan değerler var."));
    EXPECT_TRUE(answerer.unexpected().isEmpty()) << answerer.unexpected().join(u'\n').toStdString();
    EXPECT_TRUE(dialog->isVisible());
    // The dialog still opens after the message, with defaults such as the user name root.
    EXPECT_EQ(child<QLineEdit>(*dialog, "edit3")->text(), QStringLiteral("root"));
}

TEST(DialogLoading, FlagsAreSetOnlyByACapitalY) {
    // Lowercase, a word, a digit, empty, and a capital Y with a trailing blank: only the last sets
    // the flags, once trimmed.
    for (const char* value : {"y", "yes", "1", "", "Y "}) {
        SCOPED_TRACE(value);
        SettingsFolder folder;
        folder.write({{"AUTO_LOGIN", value}, {"EX_PROVIDER", value}});
        auto dialog = showDialog(folder.context());
        // "Y " reads as "Y": the blanks around a value are dropped.
        const bool expected = std::string(value) == "Y ";
        EXPECT_EQ(child<QCheckBox>(*dialog, "autologincheck")->isChecked(), expected);
        EXPECT_EQ(child<QCheckBox>(*dialog, "useprovidercheck")->isChecked(), expected);
    }
}

TEST(DialogLoading, AnUnknownProtocolLeavesTheFieldEmpty) {
    SettingsFolder folder;
    folder.write({{"DB_TYPE", "mysql-8"}});
    auto dialog = showDialog(folder.context());
    auto* typeedit = child<QComboBox>(*dialog, "typeedit");
    // Index -1 and empty text: an unknown protocol is neither added to the list nor shown.
    EXPECT_EQ(typeedit->currentIndex(), -1);
    EXPECT_EQ(typeedit->currentText(), QString());
}

TEST(DialogLoading, ProtocolCaseIsIgnoredByTheUsersLocale) {
    // Under Turkish rules "SQLITE-3" lowers to "sqlıte-3", which is not "sqlite-3".
    struct Case { const char* stored; QLocale locale; const char* shown; };
    // MySQL-5 holds no capital I, so even under Turkish rules it lowers to a listed name.
    const Case cases[] = {
        {"SQLITE-3", QLocale(QLocale::English), "sqlite-3"},
        {"SQLITE-3", QLocale(QLocale::Turkish, QLocale::Turkey), ""},
        {"MySQL-5", QLocale(QLocale::Turkish, QLocale::Turkey), "mysql-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SettingsFolder folder;
        folder.write({{"DB_TYPE", c.stored}});
        // context's first argument is the program's arguments, left empty here; the second is the
        // locale whose case rules the dialog uses.
        auto dialog = showDialog(folder.context({}, c.locale));
        EXPECT_EQ(child<QComboBox>(*dialog, "typeedit")->currentText(), QString::fromUtf8(c.shown));
    }
}

TEST(DialogLoading, AnEmptyNetworkTypeIsReportedAndTheDialogStillOpens) {
    SettingsFolder folder;
    // A database folder exists under data, so an empty list can only mean the listing was skipped,
    // not that it found nothing.
    std::filesystem::create_directories(folder.root() / "data" / "shop");
    folder.write({{"DB_SERVER", "remote.example"}, {"DB_YOLU", (folder.root() / "data").string()},
                  {"DB_TYPE", "mysql-4.1"}, {"EX_PROVIDER", "Y"}, {"VT_NETWORK_TYPE", ""}});
    ModalAnswerer answerer;
    // Stays -1 unless the box appears; the callback then counts the dialogs visible while the box
    // is open.
    int dialogsVisibleDuringTheError = -1;
    answerer.answer(QMessageBox::Ok, [&dialogsVisibleDuringTheError](QMessageBox&) {
        dialogsVisibleDuringTheError = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<TVeriBaglantiFormu*>(window) != nullptr && window->isVisible())
                ++dialogsVisibleDuringTheError;
        }
    });
    auto dialog = showDialog(folder.context());

    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(dialogsVisibleDuringTheError, 0) << "the error comes before the dialog appears";
    const SeenBox& box = answerer.boxes().front();
    // The empty network type gives a critical box whose text quotes the empty value as ''.
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, kTitle);
    EXPECT_EQ(box.text, QStringLiteral("'' is not a valid integer value."));
    EXPECT_TRUE(answerer.unexpected().isEmpty()) << answerer.unexpected().join(u'\n').toStdString();

    EXPECT_TRUE(dialog->isVisible());
    // The other fields still show the stored values, and the network group falls back to its first
    // item.
    EXPECT_EQ(child<QLineEdit>(*dialog, "edit2")->text(), QStringLiteral("remote.example"));
    EXPECT_EQ(child<QComboBox>(*dialog, "typeedit")->currentText(), QStringLiteral("mysql-4.1"));
    EXPECT_TRUE(child<QCheckBox>(*dialog, "useprovidercheck")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(*dialog, "cxRadioGroup1Item0")->isChecked());
    EXPECT_EQ(child<QComboBox>(*dialog, "cxComboBox1")->count(), 0);  // the listing did not run
    EXPECT_TRUE(child<QPushButton>(*dialog, "fixButton")->isVisible());
}

TEST(DatabaseList, OffersTheDataFoldersSubfoldersButNotDotNames) {
    SettingsFolder folder;
    const auto data = folder.root() / "data";
    // ".trash" starts with a dot and is left out; "ibdata1" and ".hidden-file" are files, which
    // are never offered.
    for (const char* name : {"mysql", "shop", ".trash"}) std::filesystem::create_directories(data / name);
    std::ofstream(data / "ibdata1") << "not a database";
    std::ofstream(data / ".hidden-file") << "";
    folder.write({{"DB_YOLU", data.string()}, {"DB_NAME", "typed by hand"}});
    auto dialog = showDialog(folder.context());

    auto* names = child<QComboBox>(*dialog, "cxComboBox1");
    std::set<QString> offered;
    for (int i = 0; i < names->count(); ++i) offered.insert(names->itemText(i));
    EXPECT_EQ(offered, (std::set<QString>{"mysql", "shop"}));
    // The stored name stays as the combo's text though no folder has that name.
    EXPECT_EQ(names->currentText(), QStringLiteral("typed by hand"));
}

TEST(DatabaseList, AnEmptyOrMissingFolderGivesAnEmptyListAndNoMessage) {
    // Empty, missing, and a backslash path that names no folder here: each lists nothing.
    for (const char* dataFolder : {"", "/nonexistent/zrk-data", "C:\\Program Files\\MySQL\\MySQL Server 5.0\\data\\"}) {
        SCOPED_TRACE(dataFolder);
        SettingsFolder folder;
        folder.write({{"DB_YOLU", dataFolder}});
        ModalAnswerer answerer;
        auto dialog = showDialog(folder.context());
        EXPECT_EQ(child<QComboBox>(*dialog, "cxComboBox1")->count(), 0);
        // No box at all: a data folder that cannot be listed is passed over silently.
        EXPECT_TRUE(answerer.boxes().empty());
    }
}

TEST(DatabaseList, AFolderEndingInEitherSeparatorIsListed) {
    SettingsFolder folder;
    const std::string data = (folder.root() / "data").string();
    std::filesystem::create_directories(folder.root() / "data" / "shop");
    struct Case { std::string folder; QStringList listed; };
    // A trailing slash or backslash does not stop the listing.
    const Case cases[] = {
        {data, {"shop"}}, {data + "/", {"shop"}}, {data + "\\", {"shop"}},
        {"\\", {}},  // a lone backslash is no folder, not the current one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        QStringList listed;
        // ListSubdirectories fills the list it is given; the next test shows it empties the list
        // first.
        gui::ListSubdirectories(listed, QString::fromStdString(c.folder));
        EXPECT_EQ(listed, c.listed);
    }
    // The settings file may hold the path with a trailing backslash and the dialog still lists it.
    folder.write({{"DB_YOLU", data + "\\"}});
    auto dialog = showDialog(folder.context());
    EXPECT_EQ(child<QComboBox>(*dialog, "cxComboBox1")->itemText(0), QStringLiteral("shop"));
}

TEST(DatabaseList, ListsInAlphabeticalOrderWithTurkishLetters) {
    SettingsFolder folder;
    const auto data = folder.root() / "data";
    // "d@1okkan_@4gube" is how the server names the folder of "dükkan_şube".
    for (const char* name : {"zeta", "d@1okkan_@4gube", "Bakkal", "@0nar@4g@2w", "ayakkabi", "cam"})
        std::filesystem::create_directories(data / name);
    // A stale entry is dropped rather than kept ahead of the new names.
    QStringList listed{QStringLiteral("stale")};
    gui::ListSubdirectories(listed, QString::fromStdString(data.string()));
    // Names are listed in their decoded form, in an order that ignores case and puts ç after c and
    // before d, as Turkish does: "Bakkal" falls between "ayakkabi" and "cam", "çarşı" between
    // "cam" and "dükkan_şube".
    EXPECT_EQ(listed, (QStringList{"ayakkabi", "Bakkal", "cam", "çarşı", "dükkan_şube", "zeta"}));
}

// --- saving -------------------------------------------------------------------

TEST(DialogSaving, OkWritesEveryFieldAndCloses) {
    SettingsFolder folder;
    // OTHER and DB_YOLU belong to no control, and saving must keep them; the auto-login values and
    // the network type come back from their controls unchanged.
    folder.write({{"DB_YOLU", "/srv/mysql"}, {"AUTO_LOGIN", "Y"}, {"AUTO_LOGIN_USER", "İsmail"},
                  {"AUTO_LOGIN_PASSWORD", "p=ş"}, {"VT_NETWORK_TYPE", "1"}, {"OTHER", "kept"}});
    auto dialog = showDialog(folder.context());

    // The text is typed over a selection, so each change reaches the editor as a user's keys
    // would.
    auto replace = [&](const char* name, const QString& text) {
        auto* editor = child<QLineEdit>(*dialog, name);
        editor->setFocus();
        editor->selectAll();
        typeText(editor, text);
    };
    replace("edit2", QStringLiteral("db.example"));
    replace("edit3", QStringLiteral("çalışan"));
    replace("edit4", QStringLiteral("a=b"));
    replace("edit5", QStringLiteral("http://soap"));
    child<QComboBox>(*dialog, "cxComboBox1")->setEditText(QStringLiteral("Dükkan"));
    child<QComboBox>(*dialog, "typeedit")->setCurrentText(QStringLiteral("mysql-4.1"));
    // One click turns the provider box on from its default off, so EX_PROVIDER is saved as Y.
    QTest::mouseClick(child<QCheckBox>(*dialog, "useprovidercheck"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(*dialog, "cxButton3"), Qt::LeftButton);

    EXPECT_FALSE(dialog->isVisible());
    // Accepted, not rejected: OK both saves and closes.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const std::pair<const char*, const char*> expected[] = {
        {"PASSWORD", "a=b"}, {"DB_SERVER", "db.example"}, {"USERNAME", "çalışan"}, {"DB_NAME", "Dükkan"},
        {"SOAP", "http://soap"}, {"DB_TYPE", "mysql-4.1"}, {"AUTO_LOGIN", "Y"}, {"AUTO_LOGIN_USER", "İsmail"},
        {"AUTO_LOGIN_PASSWORD", "p=ş"}, {"EX_PROVIDER", "Y"}, {"VT_NETWORK_TYPE", "1"},
        {"DB_YOLU", "/srv/mysql"}, {"OTHER", "kept"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(folder.read(key), value) << key;
}

TEST(DialogSaving, AProtocolOutsideTheListIsStoredAsTyped) {
    SettingsFolder folder;
    auto dialog = showDialog(folder.context());
    auto* typeedit = child<QComboBox>(*dialog, "typeedit");
    // Text is typed into the editable combo's line edit rather than an item being chosen.
    typeedit->lineEdit()->setFocus();
    typeedit->lineEdit()->selectAll();
    QTest::keyClicks(typeedit->lineEdit(), QStringLiteral("MySQL-9x"));
    QTest::mouseClick(child<QPushButton>(*dialog, "cxButton3"), Qt::LeftButton);
    // The protocol is kept as typed, case included, neither lowered nor matched to an item.
    EXPECT_EQ(folder.read("DB_TYPE"), "MySQL-9x");
}

TEST(DialogSaving, ANetworkTypeOutsideTheItemsIsWrittenBackUnlessAnItemIsChosen) {
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose);
        SettingsFolder folder;
        // 7 checks no item, as the loop below confirms.
        folder.write({{"VT_NETWORK_TYPE", "7"}});
        auto dialog = showDialog(folder.context());
        for (auto* item : child<QGroupBox>(*dialog, "cxRadioGroup1")->findChildren<QRadioButton*>())
            EXPECT_FALSE(item->isChecked());
        if (choose) QTest::mouseClick(child<QRadioButton>(*dialog, "cxRadioGroup1Item1"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(*dialog, "cxButton3"), Qt::LeftButton);
        // Left unchosen, the stored 7 is written back; a click on the second item writes its
        // value, 1.
        EXPECT_EQ(folder.read("VT_NETWORK_TYPE"), choose ? "1" : "7");
    }
}

TEST(DialogSaving, AnUnwritableFileIsReportedAndTheDialogStaysOpen) {
    SettingsFolder folder;
    auto dialog = showDialog(folder.context());
    // The folder holding the settings file is removed after loading, so saving cannot write and
    // must not make the folder again.
    std::filesystem::remove_all(folder.settingsFile().parent_path());
    ModalAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    QTest::mouseClick(child<QPushButton>(*dialog, "cxButton3"), Qt::LeftButton);

    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes()[0].text,
              QStringLiteral("Unable to write to ") + QString::fromStdString(folder.settingsFile().string()) + u'.');
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(std::filesystem::exists(folder.settingsFile().parent_path()));  // never created here
}

TEST(DialogSaving, TheCloseBoxSavesNothing) {
    SettingsFolder folder;
    folder.write({{"DB_SERVER", "localhost"}});
    auto dialog = showDialog(folder.context());
    child<QLineEdit>(*dialog, "edit2")->setText(QStringLiteral("changed"));
    // close() returns true: the dialog goes without accepting and writes nothing.
    EXPECT_TRUE(dialog->close());
    EXPECT_EQ(folder.read("DB_SERVER"), "localhost");
}

TEST(DialogKeys, EscapeAndEnterPressNothing) {
    SettingsFolder folder;
    auto dialog = showDialog(folder.context());
    ModalAnswerer answerer;
    auto* edit5 = child<QLineEdit>(*dialog, "edit5");
    edit5->setFocus();
    // Return in a line editor reaches no default button, since none is default or auto-default.
    QTest::keyClick(edit5, Qt::Key_Return);
    QTest::keyClick(edit5, Qt::Key_Escape);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(answerer.boxes().empty());
    // "<absent>" is what read returns for a key the file lacks: nothing was saved.
    EXPECT_EQ(folder.read("SOAP"), "<absent>");
}

TEST(DialogKeys, EnterPressesTheFocusedButton) {
    SettingsFolder folder;
    auto dialog = showDialog(folder.context());
    ModalAnswerer answerer;
    // No declines the first question the repair button asks, so no pass runs and that box is the
    // only text seen.
    answerer.answer(QMessageBox::No);
    auto* fixButton = child<QPushButton>(*dialog, "fixButton");
    fixButton->setFocus();
    QTest::keyClick(fixButton, Qt::Key_Return);
    EXPECT_EQ(answerer.texts(), QStringList{"Veritabanı kontrol edilsin mi ?"});

    auto* ok = child<QPushButton>(*dialog, "cxButton3");
    ok->setFocus();
    // With Ctrl held, Return is not taken as a press.
    QTest::keyClick(ok, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(dialog->isVisible()) << "Ctrl+Enter presses nothing";
    // The keypad Enter presses the focused OK button: the dialog closes and saves the default
    // host.
    QTest::keyClick(ok, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(folder.read("DB_SERVER"), "localhost");
    EXPECT_TRUE(answerer.unexpected().isEmpty()) << answerer.unexpected().join(u'\n').toStdString();
}

// --- files as Windows leaves them ------------------------------------------------

// A file saved as "Unicode" by Notepad, one with lone CR line ends, and one
// with the NULs a crash left after its last value: the dialog shows what the
// profile functions read, and OK writes the fields back in the file's own form.
struct LeftBehindFile {
    // Label shown through SCOPED_TRACE.
    const char* name;
    // The exact bytes written before the dialog opens.
    std::string before;
    std::vector<std::pair<const char*, const char*>> shown;  // control, text
    std::vector<const char*> checked;
    const char* typedUser;  // typed over the user name before OK; nullptr: nothing typed
    // The exact bytes expected once OK has been pressed.
    std::string after;
};

// A combo reports its current text; any other named control is read as a QLineEdit.
QString shownText(const QWidget& dialog, const char* name) {
    if (auto* combo = qobject_cast<QComboBox*>(child<QWidget>(dialog, name))) return combo->currentText();
    return child<QLineEdit>(dialog, name)->text();
}

TEST(DialogWindowsFiles, ShowsTheStoredValuesAndOkWritesThemBackInTheFilesOwnForm) {
    using settings::testing::utf16File;
    using namespace std::string_literals;
    // The lines before and after USERNAME, shared by the before and after forms of the UTF-16
    // file, since the user name is the only value typed over.
    const std::u16string unicodeKeys =
        u"PASSWORD=gizli=şifre\r\nDB_SERVER=127.0.0.1\r\n";
    const std::u16string unicodeRest =
        u"DB_NAME=Çarşı\r\nSOAP=http://ağ.example/Жанна\r\nDB_TYPE=mysqld-5\r\nAUTO_LOGIN=Y\r\n"
        u"AUTO_LOGIN_USER=İsmail\r\nAUTO_LOGIN_PASSWORD=ğüşıöç\r\nEX_PROVIDER=Y\r\nVT_NETWORK_TYPE=2\r\n"
        u"DB_YOLU=/nonexistent/zrk-data\r\n";
    // In the lone-CR file, keys missing from [SECURITY] are inserted after its last key with lone
    // CRs, and [OTHER]'s SOAP is not read for the dialog, which shows the default; in the NUL file
    // the values are written before the trailing NULs, which stay, and the typed "ş" becomes one
    // byte, as "müdür" is read from single bytes.
    const LeftBehindFile files[] = {
        {"UTF-16LE",
         utf16File(u"; Notepad\r\n[SECURITY]\r\n" + unicodeKeys + u"USERNAME=müdür\r\n" + unicodeRest),
         {{"edit4", "gizli=şifre"}, {"edit2", "127.0.0.1"}, {"edit3", "müdür"}, {"cxComboBox1", "Çarşı"},
          {"edit5", "http://ağ.example/Жанна"}, {"typeedit", "mysqld-5"}, {"autologinuseredit", "İsmail"},
          {"autologinpasswordedit", "ğüşıöç"}},
         {"autologincheck", "useprovidercheck", "cxRadioGroup1Item2"},
         "Жанна Ωmega",
         utf16File(u"; Notepad\r\n[SECURITY]\r\n" + unicodeKeys + u"USERNAME=Жанна Ωmega\r\n" + unicodeRest)},
        {"lone CR",
         "[SECURITY]\rPASSWORD=zk\rDB_SERVER=remote.example\rUSERNAME=m\xFC" "d\xFCr\rDB_TYPE=mysql-4.1\r"
         "VT_NETWORK_TYPE=1\r\r[OTHER]\rSOAP=x",
         {{"edit4", "zk"}, {"edit2", "remote.example"}, {"edit3", "müdür"}, {"edit5", "localhost"},
          {"typeedit", "mysql-4.1"}},
         {"cxRadioGroup1Item1"},
         nullptr,
         "[SECURITY]\rPASSWORD=zk\rDB_SERVER=remote.example\rUSERNAME=m\xFC" "d\xFCr\rDB_TYPE=mysql-4.1\r"
         "VT_NETWORK_TYPE=1\rDB_NAME=ZerkovaLodrinData\rSOAP=localhost\rAUTO_LOGIN=N\rAUTO_LOGIN_USER=\r"
         "AUTO_LOGIN_PASSWORD=\rEX_PROVIDER=N\r\r[OTHER]\rSOAP=x"},
        {"NULs after the last value",
         "[SECURITY]\r\nPASSWORD=zk\r\nDB_SERVER=h\0\0\0\0\0\0"s,
         {{"edit4", "zk"}, {"edit2", "h"}},
         {"cxRadioGroup1Item0"},
         "ş",
         "[SECURITY]\r\nPASSWORD=zk\r\nDB_SERVER=h\r\nUSERNAME=\xFE\r\nDB_NAME=ZerkovaLodrinData\r\n"
         "SOAP=localhost\r\nDB_TYPE=mysql-5\r\nAUTO_LOGIN=N\r\nAUTO_LOGIN_USER=\r\nAUTO_LOGIN_PASSWORD=\r\n"
         "EX_PROVIDER=N\r\nVT_NETWORK_TYPE=0\r\n\0\0\0\0\0\0"s},
    };
    for (const LeftBehindFile& file : files) {
        SCOPED_TRACE(file.name);
        SettingsFolder folder;
        // Written before the dialog opens, so loading meets exactly these bytes.
        settings::testing::writeBytes(folder.settingsFile(), file.before);
        // No answers are queued: none of these files may raise a box, either on loading or on
        // saving.
        ModalAnswerer answerer;
        auto dialog = showDialog(folder.context());
        for (const auto& [name, text] : file.shown) EXPECT_EQ(shownText(*dialog, name).toStdString(), text) << name;
        for (const char* name : file.checked) EXPECT_TRUE(child<QAbstractButton>(*dialog, name)->isChecked()) << name;

        if (file.typedUser != nullptr) {
            auto* edit3 = child<QLineEdit>(*dialog, "edit3");
            edit3->setFocus();
            edit3->selectAll();
            typeText(edit3, QString::fromUtf8(file.typedUser));
        }
        QTest::mouseClick(child<QPushButton>(*dialog, "cxButton3"), Qt::LeftButton);

        EXPECT_TRUE(answerer.boxes().empty()) << answerer.texts().join(u'\n').toStdString();
        EXPECT_FALSE(dialog->isVisible());
        // OK rewrites the file in its own encoding and line ends, byte for byte.
        EXPECT_EQ(settings::testing::readBytes(folder.settingsFile()), file.after);
    }
}

// --- the host rule --------------------------------------------------------------

class HostRule : public ::testing::Test {
protected:
    // Opens the dialog with the given program arguments, focuses the host field and sets its text
    // with setText, which the host rule does not count as an edit.
    void open(const QString& host, QStringList arguments = {}) {
        dialog_ = showDialog(folder_.context(std::move(arguments)));
        edit2_ = child<QLineEdit>(*dialog_, "edit2");
        fixButton_ = child<QPushButton>(*dialog_, "fixButton");
        edit2_->setFocus();
        edit2_->setText(host);
    }
    // Moving focus away and back starts a new visit of the host field.
    void visitAgain() {
        child<QLineEdit>(*dialog_, "edit3")->setFocus();
        edit2_->setFocus();
    }

    SettingsFolder folder_;
    std::unique_ptr<gui::TVeriBaglantiFormu> dialog_;
    QLineEdit* edit2_ = nullptr;
    QPushButton* fixButton_ = nullptr;
};

TEST_F(HostRule, JudgesTheTextAsItStoodBeforeTheFirstChangeOfEachVisit) {
    open(QStringLiteral("localhost"));
    QTest::keyClick(edit2_, Qt::Key_A, Qt::ControlModifier);  // selecting changes nothing
    QTest::keyClicks(edit2_, QStringLiteral("db.example"));
    EXPECT_EQ(edit2_->text(), QStringLiteral("db.example"));
    EXPECT_TRUE(fixButton_->isVisible()) << "the first visit judges \"localhost\"";

    visitAgain();
    QTest::keyClick(edit2_, Qt::Key_End);
    EXPECT_TRUE(fixButton_->isVisible()) << "moving the cursor starts no change";
    // The first keystroke of the second visit judges the text as it then stood, "db.example", and
    // hides the button.
    QTest::keyClick(edit2_, Qt::Key_M);
    EXPECT_FALSE(fixButton_->isVisible()) << "the second visit judges \"db.example\"";

    // Back to localhost within the same visit: still judged on "db.example" ...
    edit2_->selectAll();
    // Typing localhost again in the same visit does not bring the button back.
    QTest::keyClicks(edit2_, QStringLiteral("localhost"));
    EXPECT_FALSE(fixButton_->isVisible());
    // ... until the next visit starts changing it.
    visitAgain();
    QTest::keyClick(edit2_, Qt::Key_Backspace);
    // Backspace starts the next visit's change, judged on "localhost", and the button shows again.
    EXPECT_TRUE(fixButton_->isVisible());
}

TEST_F(HostRule, TheButtonStaysVisibleUntilTheHostIsEdited) {
    open(QStringLiteral("remote.example"));
    // A non-local host set before any edit leaves the button visible; a visit alone changes
    // nothing.
    EXPECT_TRUE(fixButton_->isVisible());
    visitAgain();
    EXPECT_TRUE(fixButton_->isVisible());
}

TEST_F(HostRule, APasteStartsAChange) {
    open(QStringLiteral("remote.example"));
    QApplication::clipboard()->setText(QStringLiteral("localhost"));
    edit2_->selectAll();
    // The paste counts as a change, judged on the text before it, "remote.example", so the button
    // is hidden.
    QTest::keyClick(edit2_, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit2_->text(), QStringLiteral("localhost"));
    EXPECT_FALSE(fixButton_->isVisible());
}

struct HostCase {
    const char* host;
    const char* argument;  // "" for none
    bool visible;
};

// gtest prints a case with this in its failure messages, instead of dumping the struct's bytes.
void PrintTo(const HostCase& c, std::ostream* out) {
    *out << '"' << c.host << "\" " << (*c.argument != '\0' ? c.argument : "(no switch)");
}

// "localhost:3307" with "-allowfixdb" is named "3_localhost_3307__allowfixdb".
std::string caseName(const ::testing::TestParamInfo<HostCase>& info) {
    // The index comes first, so two cases whose texts map to the same characters still get
    // distinct names.
    std::string name = std::to_string(info.index) + "_" + info.param.host + "_" + info.param.argument;
    for (char& c : name) {
        // The cast to unsigned char keeps bytes above 127 valid for std::isalnum.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class HostCases : public HostRule, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostCases, DecideTheRepairButton) {
    const HostCase& c = GetParam();
    QStringList arguments;
    // An empty argument means no program argument at all, not an empty one.
    if (*c.argument != '\0') arguments << QString::fromLatin1(c.argument);
    open(QString::fromUtf8(c.host), arguments);
    // One keystroke starts a change, so the rule judges the host exactly as opened.
    QTest::keyClick(edit2_, Qt::Key_X);
    EXPECT_EQ(fixButton_->isVisible(), c.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostCases,
    ::testing::Values(HostCase{"localhost", "", true}, HostCase{"127.0.0.1", "", true},
                      HostCase{"LOCALHOST", "", false}, HostCase{"127.0.0.1 ", "", false},
                      HostCase{"", "", false}, HostCase{"localhost:3307", "", true},
                      HostCase{"127.0.0.1:3306", "", true}, HostCase{"db.example:3306", "", false},
                      HostCase{"localhost:", "", false}, HostCase{"localhost:port", "", false},
                      HostCase{"remote", "-allowfixdb", true}, HostCase{"remote", "/AllowFixDB", true},
                      HostCase{"remote", "allowfixdb", false}, HostCase{"remote", "--allowfixdb", false}),
    caseName);

TEST(AllowFixDb, UnderTurkishRulesTheSwitchInCapitalsDoesNotMatch) {
    struct Case { const char* argument; bool visible; };
    // Under Turkish rules "ALLOWFIXDB" lowers with a dotless ı and fails to match, while the İ in
    // "/allowfİxdb" lowers to i and matches.
    for (const Case c : {Case{"-ALLOWFIXDB", false}, Case{"-allowfixdb", true}, Case{"/allowfİxdb", true}}) {
        SCOPED_TRACE(c.argument);
        SettingsFolder folder;
        // A remote host, so only the switch can show the button.
        folder.write({{"DB_SERVER", "remote"}});
        auto dialog = showDialog(folder.context({QString::fromUtf8(c.argument)}, QLocale(QLocale::Turkish, QLocale::Turkey)));
        auto* edit2 = child<QLineEdit>(*dialog, "edit2");
        edit2->setFocus();
        QTest::keyClick(edit2, Qt::Key_X);
        EXPECT_EQ(child<QPushButton>(*dialog, "fixButton")->isVisible(), c.visible);
    }
}

// A line editor holds 32,767 characters unless told otherwise: about 3,600
// names of a pass, after which the rest would silently be lost.
TEST(StatusLine, HoldsEveryNameOfAPassOverThousandsOfTablesAndShowsItsEnd) {
    SettingsFolder folder;
    auto dialog = showDialog(folder.context());
    auto* edit5 = child<QLineEdit>(*dialog, "edit5");
    std::string expected;
    // Cleared as a pass starts.
    dialog->setStatusLine("");  // as a pass starts
    dialog->showProgress();
    // 6000 entries of 15 characters each make 90,000 characters, far past 32,767.
    for (int i = 1; i <= 6000; ++i) {
        const std::string entry = " - tablo_" + std::to_string(100000 + i);
        dialog->appendToStatusLine(entry);
        expected += entry;
    }
    dialog->hideProgress();
    ASSERT_GT(expected.size(), 32767u);
    // The field and statusLine() both hold every entry, with nothing cut off.
    EXPECT_EQ(edit5->text().toStdString(), expected);
    EXPECT_EQ(dialog->statusLine(), expected);
    // The cursor sits after the last character, so the field shows its end.
    EXPECT_EQ(edit5->cursorPosition(), edit5->text().size()) << "the operator sees the latest names";
}

}  // namespace
}  // namespace zrk::test

namespace zrk::test {
namespace {

// Read in binary, so the comparison sees every byte unchanged.
std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// "sqlite-3" through the dialog's buttons: a real database file, no server.
TEST(DialogSqlite, ConnectsAndAPassShowsTheErrorAndLeavesTheDialogUsable) {
    SettingsFolder folder;
    const std::filesystem::path database = folder.root() / "defter.db";
    // timeout bounds sqlite3 to 60 seconds, so a hung tool fails the assertion instead of stalling
    // the test.
    const std::string make = "timeout 60 sqlite3 '" + database.string() + "' 'create table defter (id integer)'";
    ASSERT_EQ(std::system(make.c_str()), 0) << "sqlite3 could not make the database";
    // The file's bytes before any button is pressed, to show later that the pass left it as it
    // was.
    const std::string before = fileBytes(database);
    folder.write({{"DB_TYPE", "sqlite-3"}, {"DB_NAME", database.string()}, {"DB_SERVER", "localhost"}});
    auto dialog = showDialog(folder.context());
    ModalAnswerer answerer;
    // Connecting to this protocol succeeds with a note that the file was opened read-only.
    const QString readOnly = QStringLiteral("Bağlantı Başarılı\nDosya salt okunur açıldı: bu protokolde yalnız "
                                            "bağlantı testi yapılabilir.");

    answerer.answer(QMessageBox::Ok);
    QTest::mouseClick(child<QAbstractButton>(*dialog, "cxButton1"), Qt::LeftButton);
    EXPECT_EQ(answerer.texts(), QStringList{readOnly});

    // Yes to the first question the repair button asks, Ok to the error that follows.
    answerer.answer(QMessageBox::Yes);  // "Veritabanı kontrol edilsin mi ?"
    answerer.answer(QMessageBox::Ok);
    QTest::mouseClick(child<QAbstractButton>(*dialog, "fixButton"), Qt::LeftButton);
    // Three boxes so far: the connection's, the question, and the pass's error.
    ASSERT_EQ(answerer.boxes().size(), 3u);
    EXPECT_EQ(answerer.boxes()[2].icon, QMessageBox::Critical);
    // The error starts with the engine's syntax error, followed by the protocol's note.
    EXPECT_TRUE(answerer.boxes()[2].text.startsWith(
        QStringLiteral("SQL Error: near \"show\": syntax error\nBu protokolde yalnız bağlantı testi yapılabilir.")))
        << answerer.boxes()[2].text.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    // The pass ended on its error without changing a byte of the file.
    EXPECT_EQ(fileBytes(database), before);
    // The pass never listed a table: nothing for the month's log.
    EXPECT_FALSE(std::filesystem::exists(folder.root() / "Yedek" / gui::passLogName(std::chrono::system_clock::now())));

    answerer.answer(QMessageBox::Ok);
    // Connecting again still works after the failed pass and gives the same read-only note.
    QTest::mouseClick(child<QAbstractButton>(*dialog, "cxButton1"), Qt::LeftButton);
    ASSERT_EQ(answerer.texts().size(), 4);
    EXPECT_EQ(answerer.texts()[3], readOnly);

    // One extra character names a file that does not exist.
    child<QComboBox>(*dialog, "cxComboBox1")->setEditText(QString::fromStdString((database.string() + "x")));
    answerer.answer(QMessageBox::Ok);
    QTest::mouseClick(child<QAbstractButton>(*dialog, "cxButton1"), Qt::LeftButton);
    ASSERT_EQ(answerer.texts().size(), 5);
    EXPECT_EQ(answerer.texts()[4],
              QStringLiteral("Bağlantı Hatası !!!\nSQL Error: SQLite veritabanı açılamadı: unable to open database file"));
    // The failed open creates no file at that name.
    EXPECT_FALSE(std::filesystem::exists(database.string() + "x"));
    // Every queued answer was used, and no box came that was not expected.
    EXPECT_TRUE(answerer.allAnswered());
    EXPECT_TRUE(answerer.unexpected().isEmpty()) << answerer.unexpected().join(u'\n').toStdString();
}

// "firebird-1.5" through the embedded engine. Run under LANG=tr_TR.UTF-8 (as
// Qt then sets the process's locale), it is the operator's Turkish desktop.
TEST(DialogFirebird, ConnectsToALocalFile) {
    SettingsFolder folder;
    const std::filesystem::path database = folder.root() / "defter.fdb";
    const std::filesystem::path script = folder.root() / "create.sql";
    std::ofstream(script) << "create database '" << database.string() << "';\ncommit;\n";
    // Firebird's own tool cannot read its configuration under a Turkish locale.
    const std::string make = "env LC_ALL=C timeout 60 isql-fb -q -i '" + script.string() + "' > /dev/null 2>&1";
    // LC_ALL=C applies to the tool alone, not the test, and its output is discarded.
    ASSERT_EQ(std::system(make.c_str()), 0) << "isql-fb (firebird3.0-utils) could not make the database";
    // An empty server, so the database is opened as a local file.
    folder.write({{"DB_TYPE", "firebird-1.5"}, {"DB_NAME", database.string()}, {"DB_SERVER", ""}, {"USERNAME", "SYSDBA"}});
    auto dialog = showDialog(folder.context());
    ModalAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    QTest::mouseClick(child<QAbstractButton>(*dialog, "cxButton1"), Qt::LeftButton);
    EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("Bağlantı Başarılı")});
    EXPECT_TRUE(answerer.unexpected().isEmpty()) << answerer.unexpected().join(u'\n').toStdString();
}

// "&Bağlan" on a server that accepts and never answers (TDS 5.0, whose login
// FreeTDS never ends): Escape offers the pass's stop question, and Evet ends
// the attempt at once.
TEST(DialogConnectionAttempt, EscapeStopsAnAttemptThatWaits) {
    SettingsFolder folder;
    // A local port that accepts connections and never replies.
    LocalPort silent(LocalPort::Mode::Silent);
    folder.write({{"DB_TYPE", "sybase"}, {"DB_NAME", "shop"}, {"DB_SERVER", silent.host()}, {"USERNAME", "sa"}});
    auto dialog = showDialog(folder.context());
    ModalAnswerer answerer;
    // Yes to the stop question, then Ok to the connection error that follows.
    answerer.answer(QMessageBox::Yes);  // "İşlem durdurulsun mu?"
    answerer.answer(QMessageBox::Ok);
    // Once the attempt has reached the port, the operator presses Escape.
    QTimer reached;
    // The click below returns only when the attempt ends, so this timer fires during it, every 50
    // ms.
    reached.setInterval(50);
    QObject::connect(&reached, &QTimer::timeout, [&] {
        // A zero wait checks for a client without blocking the event loop the attempt runs in.
        if (!silent.takeClient(std::chrono::milliseconds(0))) return;
        // Stopped first, so Escape is pressed only once.
        reached.stop();
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    });
    reached.start();
    QTest::mouseClick(child<QAbstractButton>(*dialog, "cxButton1"), Qt::LeftButton);
    ASSERT_EQ(answerer.boxes().size(), 2u);
    EXPECT_EQ(answerer.boxes()[0].text, QStringLiteral("İşlem durdurulsun mu?"));
    EXPECT_EQ(answerer.boxes()[1].text, QStringLiteral("Bağlantı Hatası !!!\nBağlantı denemesi durduruldu."));
    // No busy cursor is left once the attempt has been stopped.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The dialog stays open and usable after the stopped attempt.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(answerer.unexpected().isEmpty()) << answerer.unexpected().join(u'\n').toStdString();
}

}  // namespace
}  // namespace zrk::test
