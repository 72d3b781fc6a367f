// The locked main window: the access gate and the dialog it opens.

#include <QClipboard>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

#include "app/unit1.h"
#include "tests/gui/harness.h"
#include "tests/gui/modal_answerer.h"

namespace zrk::test {
namespace {

using gui::TForm1;
using gui::TVeriBaglantiFormu;

// Each test writes any settings into folder_ first and then calls open(), so the form is built
// from them; field_ and button_ are looked up by object name among the form's children.
class MainWindow : public ::testing::Test {
protected:
    void open() {
        form_ = std::make_unique<TForm1>(folder_.context());
        form_->show();
        form_->activateWindow();
        // Waits until the form is the active window, so the focus set below and the keys sent
        // later land where a user's would.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        field_ = child<QLineEdit>(*form_, "cxTextEdit1");
        button_ = child<QPushButton>(*form_, "cxButton2");
        field_->setFocus();
    }
    void type(const QString& text) {
        // Clearing first makes the field hold exactly text; keyClicks sends it one key at a time,
        // so the lock state follows every character as it would while typing.
        field_->clear();
        QTest::keyClicks(field_, text);
    }
    // Plans to close the next dialog and remembers what it showed.
    void closeNextDialog(ModalAnswerer& answerer, QStringList& hostsSeen, QList<QPointer<QWidget>>& dialogs) {
        // The lambda holds references to hostsSeen and dialogs, which must outlive the click that
        // opens the dialog. Any other modal window gets false, so the answerer reports it as
        // unexpected. edit2 is read before closing, while it still shows the DB_SERVER value the
        // dialog loaded, and the QPointer turns null once the dialog is destroyed.
        answerer.then([&hostsSeen, &dialogs](QWidget* modal) {
            auto* dialog = qobject_cast<TVeriBaglantiFormu*>(modal);
            if (dialog == nullptr) return false;
            hostsSeen << child<QLineEdit>(*dialog, "edit2")->text();
            dialogs << QPointer<QWidget>(dialog);
            dialog->close();
            return true;
        });
    }

    SettingsFolder folder_;
    std::unique_ptr<TForm1> form_;
    QLineEdit* field_ = nullptr;
    QPushButton* button_ = nullptr;
};

// One fixed size (minimum equals maximum) and no minimize or maximize button; the button starts
// disabled but is the default one, so Enter reaches it once unlocked.
TEST_F(MainWindow, StartsLocked) {
    open();
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Zerkova MySQL Tamir v1.0"));
    EXPECT_EQ(form_->minimumSize(), QSize(275, 74));
    EXPECT_EQ(form_->maximumSize(), QSize(275, 74));
    EXPECT_FALSE(form_->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(field_->geometry().topLeft(), QPoint(8, 26));
    EXPECT_EQ(field_->width(), 143);
    EXPECT_EQ(button_->geometry(), QRect(157, 10, 110, 56));
    EXPECT_EQ(button_->text(), QStringLiteral("&Tamir"));
    EXPECT_FALSE(button_->isEnabled());
    EXPECT_TRUE(button_->isDefault());
    EXPECT_EQ(field_->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field_->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field_), int('*'));
}

TEST_F(MainWindow, OnlyTheExactCodeUnlocks) {
    open();
    // A changed letter case, a leading or trailing space, a missing or an extra character and the
    // empty field all leave the button disabled.
    const std::pair<const char*, bool> cases[] = {
        {"tervako", true},  {"Tervako", false}, {"tervakO", false}, {"TERVAKO", false},
        {"tervako ", false}, {" tervako", false}, {"tervak", false}, {"tervakoo", false}, {"", false},
    };
    for (const auto& [text, unlocked] : cases) {
        type(QString::fromUtf8(text));
        EXPECT_EQ(button_->isEnabled(), unlocked) << '"' << text << '"';
    }
}

TEST_F(MainWindow, TheButtonFollowsEveryEdit) {
    open();
    type(QStringLiteral("tervako"));
    EXPECT_TRUE(button_->isEnabled());
    QTest::keyClick(field_, Qt::Key_X);
    EXPECT_FALSE(button_->isEnabled());
    QTest::keyClick(field_, Qt::Key_Backspace);
    EXPECT_TRUE(button_->isEnabled());
    // Home then Delete removes the first character, so an edit away from the end relocks the
    // button too.
    QTest::keyClick(field_, Qt::Key_Home);
    QTest::keyClick(field_, Qt::Key_Delete);
    EXPECT_FALSE(button_->isEnabled());
}

TEST_F(MainWindow, PastingTheCodeUnlocksAtOnce) {
    open();
    // Ctrl+V inserts the whole clipboard in one edit, and the button must follow that single
    // change.
    QApplication::clipboard()->setText(QStringLiteral("tervako"));
    QTest::keyClick(field_, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(button_->isEnabled());
}

TEST_F(MainWindow, EnterOpensAFreshDialogOnlyWhileUnlocked) {
    open();
    ModalAnswerer answerer;
    QStringList hostsSeen;
    QList<QPointer<QWidget>> dialogs;

    QTest::keyClick(field_, Qt::Key_Return);  // locked: nothing happens
    EXPECT_TRUE(answerer.boxes().empty() && answerer.unexpected().isEmpty());

    type(QStringLiteral("tervako"));
    // The host is rewritten before each opening, and both hosts must be seen in order: Enter and
    // the click each build a new dialog that reads the settings afresh.
    folder_.write({{"DB_SERVER", "first.example"}});
    closeNextDialog(answerer, hostsSeen, dialogs);
    QTest::keyClick(field_, Qt::Key_Return);

    folder_.write({{"DB_SERVER", "second.example"}});
    closeNextDialog(answerer, hostsSeen, dialogs);
    QTest::mouseClick(button_, Qt::LeftButton);

    EXPECT_EQ(hostsSeen, (QStringList{"first.example", "second.example"}));
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_TRUE(dialogs[0].isNull() && dialogs[1].isNull()) << "each dialog is destroyed when it closes";
    EXPECT_TRUE(answerer.unexpected().isEmpty()) << answerer.unexpected().join(u'\n').toStdString();
    EXPECT_EQ(field_->text(), QStringLiteral("tervako"));
    EXPECT_TRUE(button_->isEnabled());
}

TEST_F(MainWindow, EnterWithShiftCtrlOrAltOpensNothing) {
    open();
    type(QStringLiteral("tervako"));
    ModalAnswerer answerer;
    // Return and keypad Enter are each sent with Shift, Ctrl and Alt; none of the six presses may
    // open a window.
    for (const Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        QTest::keyClick(field_, Qt::Key_Return, modifier);
        QTest::keyClick(field_, Qt::Key_Enter, modifier | Qt::KeypadModifier);
    }
    EXPECT_TRUE(answerer.boxes().empty() && answerer.unexpected().isEmpty())
        << answerer.unexpected().join(u'\n').toStdString();

    QStringList hostsSeen;
    QList<QPointer<QWidget>> dialogs;
    closeNextDialog(answerer, hostsSeen, dialogs);
    // Keypad Enter with only the keypad modifier counts as plain Enter and opens exactly one
    // dialog.
    QTest::keyClick(field_, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dialogs.size(), 1) << "keypad Enter is Enter";
    EXPECT_TRUE(answerer.unexpected().isEmpty()) << answerer.unexpected().join(u'\n').toStdString();
}

TEST_F(MainWindow, EscapeDoesNotCloseIt) {
    open();
    QTest::keyClick(field_, Qt::Key_Escape);
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    EXPECT_TRUE(form_->isVisible());
}

TEST_F(MainWindow, AnAdministratorsCodeReplacesTheBuiltInOne) {
    // The stored code is the hex SHA-256 of the phrase, tried in lower and upper case: either hex
    // case is accepted, while the typed phrase must match exactly, letter case included. With it
    // set, the built-in code no longer unlocks.
    const QByteArray digest = QCryptographicHash::hash("Gizli Kod 7", QCryptographicHash::Sha256).toHex();
    for (const QByteArray& stored : {digest, digest.toUpper()}) {
        folder_.write({{"ERISIM_KODU_SHA256", stored.toStdString()}});
        // On the second round open() replaces form_, destroying the first form, and the new form
        // reads the rewritten setting.
        open();
        type(QStringLiteral("tervako"));
        EXPECT_FALSE(button_->isEnabled());
        type(QStringLiteral("Gizli Kod 7"));
        EXPECT_TRUE(button_->isEnabled());
        type(QStringLiteral("gizli kod 7"));
        EXPECT_FALSE(button_->isEnabled());
    }
}

}  // namespace
}  // namespace zrk::test
