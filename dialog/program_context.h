#pragma once
// What the windows take from the running program. Passed in rather than looked
// up, so that tests can give a window its own settings file and command line.

#include <QLocale>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace zrk::gui {

struct ProgramContext {
    QString applicationTitle;            // caption of message boxes and the error display
    QStringList arguments;               // the command line, program name first
    std::filesystem::path settingsFile;  // Ayarlar/ZRK-WIN32.INI beside the executable
    QLocale locale = QLocale::system();  // the user's rules for case-insensitive matching
};

}  // namespace zrk::gui
