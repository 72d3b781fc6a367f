/*
 * Test harness for the connection dialog: SettingsFolder owns a temporary folder holding an INI
 * file, lets a test seed or inspect keys in its SECURITY section, and builds a ProgramContext
 * pointing at that file. showDialog, typeText and child then open the dialog on such a context,
 * drive it by keystrokes and find its controls by object name.
 */
#pragma once
// A settings file of the test's own in a temporary folder, and the windows
// opened on it.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dialog/program_context.h"
#include "dialog/veri_baglanti.h"
#include "settings/ini_file.h"

namespace zrk::test {

inline const QString kTitle = QStringLiteral("Zrktamir");

using KeyValues = std::vector<std::pair<std::string, std::string>>;

class SettingsFolder {
public:
    // The Ayarlar folder must exist before IniFile writes into it; the INI file itself is not
    // created here.
    SettingsFolder() { std::filesystem::create_directories(settingsFile().parent_path()); }

    // QTemporaryDir removes the folder and its contents when this object is destroyed.
    std::filesystem::path root() const { return folder_.path().toStdString(); }
    std::filesystem::path settingsFile() const { return root() / "Ayarlar" / "ZRK-WIN32.INI"; }

    void write(const KeyValues& values) const {
        settings::IniFile file(settingsFile());
        for (const auto& [key, value] : values) file.writeString("SECURITY", key, value);
    }
    std::string read(const std::string& key) const {
        // "<absent>" is returned for a missing key, so tests can assert a key was never written.
        return settings::IniFile(settingsFile()).readString("SECURITY", key, "<absent>");
    }

    gui::ProgramContext context(QStringList extraArguments = {}, QLocale locale = QLocale(QLocale::English)) const {
        gui::ProgramContext context;
        context.applicationTitle = kTitle;
        // The program name comes first, standing in for argv[0], and any extra arguments follow
        // it.
        context.arguments = QStringList{QStringLiteral("zrktamir")} + extraArguments;
        context.settingsFile = settingsFile();
        context.locale = locale;
        return context;
    }

private:
    QTemporaryDir folder_;
};

// Shows the dialog and makes it the active window, so that focus moves as the operator's would.
inline std::unique_ptr<gui::TVeriBaglantiFormu> showDialog(gui::ProgramContext context) {
    auto dialog = std::make_unique<gui::TVeriBaglantiFormu>(std::move(context));
    dialog->show();
    dialog->activateWindow();
    // EXPECT rather than ASSERT: a window that never activates fails the test, but the dialog is
    // still returned.
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return dialog;
}

// Types `text` key by key, Turkish letters included (QTest::keyClicks takes ASCII only).
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, static_cast<char>(c.unicode()));
        } else {
            // Non-ASCII characters go as Key_unknown press and release events carrying the
            // character as text.
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

template <typename Widget>
Widget* child(const QWidget& root, const char* name) {
    auto* widget = root.findChild<Widget*>(QString::fromLatin1(name));
    // A missing control throws with its name, instead of returning null for the test to
    // dereference.
    if (widget == nullptr) throw std::runtime_error(std::string("no control named ") + name);
    return widget;
}

}  // namespace zrk::test
