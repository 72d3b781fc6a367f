#pragma once
// Qt stand-ins for the pieces of the desktop platform that both windows use:
// message and confirmation boxes, the standard error display, the wait cursor,
// the application title, command-line switches and Qt's own translation.

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCoreApplication;
class QKeyEvent;
class QTranslator;
class QWidget;

namespace zrk::gui {

// The executable's file name without folder and extension, every letter after
// the first in lower case: "/opt/x/ZRKTAMIR.bin" -> "Zrktamir".
QString applicationTitleFor(const QString& executablePath);

// Whether a parameter after the program name is "-name" or "/name", the name
// compared without case by `locale`'s rules (under Turkish "I" is not "i").
bool findCmdLineSwitch(const QStringList& arguments, const QString& name, const QLocale& locale);

// Equal without regard to case, by `locale`'s rules.
bool sameTextIgnoringCase(const QString& a, const QString& b, const QLocale& locale);

// The error display appends a full stop when the text ends in a character
// above '.' in code order (a letter or a digit, not "!" or a space).
QString withClosingFullStop(const QString& text);

// Enter or keypad Enter without Shift, Ctrl or Alt: the key that presses the
// window's default button, or the button that has the focus.
bool isPlainEnter(const QKeyEvent& key);

enum class BoxIcon { None, Warning };

// Message box: application title, no icon (or the platform's warning), OK.
// Non-empty `details` go into the box's details section, shown on request,
// which the operator can enlarge with the box and select and copy (Ctrl+C).
void showMessageBox(QWidget* parent, const QString& title, const QString& text, const QString& details = {},
                    BoxIcon icon = BoxIcon::None);

enum class DefaultAnswer { Yes, No };

// Question icon, Yes and No with `defaultAnswer` the default; No, Escape and
// closing the box all answer false.
bool askConfirmation(QWidget* parent, const QString& question, DefaultAnswer defaultAnswer = DefaultAnswer::Yes);

// The application's standard error display: error icon, application title,
// the error's text with its full stop. The program goes on afterwards.
void showStandardError(QWidget* parent, const QString& title, const QString& text);

// Runs one event handler; an error escaping it ends at the error display.
// Qt must never see an exception leave a slot, so every handler goes through here.
void runHandler(QWidget* owner, const QString& title, const std::function<void()>& handler);

// Holds the SQL-wait cursor while it lives.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Loads and installs Qt's own translation for `locale` (so Yes and No read
// "Evet" and "Hayır" under Turkish). Null when none is installed for it.
std::unique_ptr<QTranslator> installQtTranslation(QCoreApplication& application, const QLocale& locale);

}  // namespace zrk::gui
