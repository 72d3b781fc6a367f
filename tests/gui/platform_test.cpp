// The Qt stand-ins for the platform: title, switches, full stop, boxes, translation.

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>

#include <gtest/gtest.h>

#include "dialog/platform.h"
#include "tests/gui/modal_answerer.h"

namespace zrk::test {
namespace {

using namespace zrk::gui;

// Tests for the platform helpers: deriving the application title from an executable path, matching
// command-line switches under a given locale, adding a closing full stop to error text, the
// message and confirmation boxes, and loading Qt's own translations. Each box test sets up a
// ModalAnswerer before the call that blocks on a modal box. The test then checks the title, text,
// icon and buttons the answerer recorded.
TEST(ApplicationTitle, IsTheFileNameWithEveryLetterAfterTheFirstInLowerCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/zrktamir", "zrktamir"},     {"/opt/ZRK/ZRKTAMIR", "Zrktamir"},
        {"C:/Zerkova/ZrkTamir.exe", "Zrktamir"}, {"./zRK.Tamir.bin", "zrk.tamir"},
        {"/x/İÇ", "İç"},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(applicationTitleFor(QString::fromUtf8(path)), QString::fromUtf8(title)) << path;
}

// One row: the full argument list with the program name first, whether Turkish case rules apply,
// and whether the switch should be found.
struct SwitchCase {
    QStringList arguments;
    bool turkish;
    bool found;
};

TEST(CommandLineSwitch, MatchesADashOrSlashAndIgnoresCaseByTheUsersRules) {
    const SwitchCase cases[] = {
        {{"zrktamir", "-allowfixdb"}, false, true},
        {{"zrktamir", "/allowfixdb"}, false, true},
        {{"zrktamir", "-AllowFixDB"}, false, true},
        {{"zrktamir", "/ALLOWFIXDB"}, false, true},
        {{"zrktamir", "other", "-allowfixdb"}, false, true},
        {{"zrktamir", "allowfixdb"}, false, false},
        {{"zrktamir", "-allowfixdb2"}, false, false},
        {{"zrktamir", "--allowfixdb"}, false, false},
        {{"zrktamir", ""}, false, false},
        {{"-allowfixdb"}, false, false},  // the program name itself is not examined
        {{"zrktamir", "-ALLOWFIXDB"}, true, false},
        {{"zrktamir", "-allowFIXDB"}, true, false},
        {{"zrktamir", "-AllowFixDB"}, true, true},  // its only i is already small
        {{"zrktamir", "-allowfixdb"}, true, true},
        {{"zrktamir", "-ALLOWFİXDB"}, true, true},
    };
    for (const SwitchCase& c : cases) {
        // The locale is passed in, so the outcome does not depend on the machine's locale.
        const QLocale locale = c.turkish ? QLocale(QLocale::Turkish, QLocale::Turkey) : QLocale(QLocale::English);
        EXPECT_EQ(findCmdLineSwitch(c.arguments, QStringLiteral("allowfixdb"), locale), c.found)
            << c.arguments.join(u' ').toStdString() << (c.turkish ? " (Turkish)" : "");
    }
}

TEST(ErrorDisplay, AddsAFullStopAfterTextEndingAboveTheFullStop) {
    // The stop is added only when the last character's code is above that of '.': '/' (0x2F) gets
    // one, while '-' (0x2D), '!', a space and '.' itself do not. Empty text stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Bağlantı koptu", "Bağlantı koptu."}, {"hata 42", "hata 42."}, {"Dosya: ş", "Dosya: ş."},
        {"Zaten bitti.", "Zaten bitti."},     {"Dikkat!", "Dikkat!"},   {"son boşluk ", "son boşluk "},
        {"a-", "a-"},                          {"", ""},                  {"yol/", "yol/."},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(withClosingFullStop(QString::fromUtf8(text)), QString::fromUtf8(shown)) << text;
}

TEST(Boxes, TheMessageBoxHasTheTitleNoIconAndOk) {
    // The answer must be queued first, because showMessageBox does not return until the box is
    // dismissed.
    ModalAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    showMessageBox(nullptr, QStringLiteral("Zrktamir"), QStringLiteral("Bağlantı Başarılı"));
    ASSERT_EQ(answerer.boxes().size(), 1u);
    const SeenBox& box = answerer.boxes()[0];
    EXPECT_EQ(box.title, QStringLiteral("Zrktamir"));
    EXPECT_EQ(box.text, QStringLiteral("Bağlantı Başarılı"));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons.size(), 1);
}

// The details of a closing message are many lines: the operator can enlarge
// them with the box, and select and copy them.
TEST(Boxes, TheDetailsGrowWithTheBoxAndCanBeCopied) {
    QString details;
    // Sixty entries of two lines each give 120 lines, more than the details area shows at first,
    // so a height gain can be measured.
    for (int i = 0; i < 60; ++i) details += QStringLiteral("tablo_%1: onarıldı\n  yedek: /var/opt/zrktamir/Yedek\n").arg(i);
    ModalAnswerer answerer;
    int heightBefore = 0;
    int heightAfter = 0;
    QString copied;
    // A false return means the box did not have the expected part.
    answerer.then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return false;
        QAbstractButton* show = nullptr;
        // The details toggle is the button with the action role.
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::ActionRole) show = button;
        if (show == nullptr) return false;
        show->click();
        // Processing events lets the box lay out the revealed text area before its height is read.
        QApplication::processEvents();
        auto* text = box->findChild<QTextEdit*>();
        if (text == nullptr) return false;
        heightBefore = text->height();
        // The box grows by 300 pixels in height, and at least 250 of them must go to the text
        // area.
        box->resize(box->width() + 200, box->height() + 300);
        QApplication::processEvents();
        heightAfter = text->height();
        text->setFocus();
        // Select-all then copy must reach the system clipboard, which shows that the text is
        // selectable. The comparison trims the ends because the details end in a newline.
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        // Pressing OK ends the modal loop, so showMessageBox returns.
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    showMessageBox(nullptr, QStringLiteral("Zrktamir"), QStringLiteral("Kontrol Başarılı."), details);
    EXPECT_TRUE(answerer.unexpected().isEmpty()) << answerer.unexpected().join(u'\n').toStdString();
    EXPECT_GT(heightBefore, 0);
    EXPECT_GE(heightAfter, heightBefore + 250) << "the details take the room the box gained";
    EXPECT_EQ(copied.trimmed(), details.trimmed());
}

TEST(Boxes, TheConfirmationIsYesOnlyForAnExplicitYes) {
    struct Case {
        const char* how;
        std::function<void(ModalAnswerer&)> plan;
        bool yes;
    };
    // Enter counts as yes because Yes is the default button. Escape and the window's close button
    // must both give false.
    const Case cases[] = {
        {"Yes", [](ModalAnswerer& a) { a.answer(QMessageBox::Yes); }, true},
        {"Enter takes the default", [](ModalAnswerer& a) { a.pressKey(Qt::Key_Return); }, true},
        {"No", [](ModalAnswerer& a) { a.answer(QMessageBox::No); }, false},
        {"Escape", [](ModalAnswerer& a) { a.pressKey(Qt::Key_Escape); }, false},
        {"close box", [](ModalAnswerer& a) { a.closeBox(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A fresh answerer for each case means boxes() holds only this case's box.
        ModalAnswerer answerer;
        c.plan(answerer);
        EXPECT_EQ(askConfirmation(nullptr, QStringLiteral("Veritabanı kontrol edilsin mi ?")), c.yes);
        ASSERT_EQ(answerer.boxes().size(), 1u);
        EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Question);
        EXPECT_EQ(answerer.boxes()[0].buttons.size(), 2);
    }
}

TEST(Boxes, TheStandardErrorDisplayShowsTheErrorIconTitleAndFullStop) {
    ModalAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    // The thrown text ends in 'y', which is above '.', so a full stop is expected after it.
    runHandler(nullptr, QStringLiteral("Zrktamir"), [] { throw std::runtime_error("SQL Error: gone away"); });
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes()[0].title, QStringLiteral("Zrktamir"));
    EXPECT_EQ(answerer.boxes()[0].text, QStringLiteral("SQL Error: gone away."));
}

TEST(Translation, TurkishUsersGetEvetAndHayir) {
    // A null translator means Qt's Turkish translations could not be loaded.
    auto translator = installQtTranslation(*QCoreApplication::instance(), QLocale(QLocale::Turkish, QLocale::Turkey));
    ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
    ModalAnswerer answerer;
    answerer.answer(QMessageBox::No);
    askConfirmation(nullptr, QStringLiteral("Veritabanı optimize edilsin mi ?"));
    ASSERT_EQ(answerer.boxes().size(), 1u);
    QStringList buttons = answerer.boxes()[0].buttons;
    // The '&' shortcut markers are removed and the list sorted, so the check does not depend on
    // mnemonics or the style's button order.
    buttons.replaceInStrings(QStringLiteral("&"), QString());
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Evet"), QStringLiteral("Hayır")}));
    // Checks that Evet is the default button (Enter) and Hayır the escape button.
    EXPECT_EQ(QString(answerer.boxes()[0].defaultButton).remove(u'&'), QStringLiteral("Evet"));
    EXPECT_EQ(QString(answerer.boxes()[0].escapeButton).remove(u'&'), QStringLiteral("Hayır"));
}

}  // namespace
}  // namespace zrk::test
