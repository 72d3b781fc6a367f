/*
 * Implements the shared dialog helpers on Qt. Every box is parented through boxParent and run
 * through runBox as an application-modal, plain-text dialog. DetailsBox undoes the fixed size Qt
 * imposes once its details are shown. runHandler routes any std::exception escaping a handler to
 * the standard error box. The remaining functions handle case-aware switch matching, the title and
 * full stop, Enter detection, the override wait cursor and loading Qt's translation.
 */
#include "dialog/platform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTextEdit>
#include <QTranslator>
#include <QWidget>

#include <exception>

namespace zrk::gui {
namespace {

QWidget* boxParent(QWidget* preferred) {
    // A visible widget lends its top-level window; otherwise the application's active window is
    // used, which may be null.
    if (preferred != nullptr && preferred->isVisible()) return preferred->window();
    return QApplication::activeWindow();
}

// The platform's own caption for a confirmation, in the user's language.
QString confirmationTitle() {
    // Uses the default QLocale, so the caption follows the program's locale rather than any
    // window's own.
    return QLocale().language() == QLocale::Turkish ? QStringLiteral("Onay") : QStringLiteral("Confirm");
}

// A message box whose details section grows with the box: Qt fixes a message
// box's size whenever it lays it out, and the details' editor to a few lines.
class DetailsBox final : public QMessageBox {
public:
    DetailsBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
        : QMessageBox(icon, title, text, QMessageBox::Ok, parent) {
        // Folder names and the like can be selected and copied from the message itself.
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

protected:
    // The base class handles the event first, so its own layout pass has fixed the sizes before
    // they are lifted again.
    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        const bool laidOut = event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize ||
                             event->type() == QEvent::Show;
        if (laidOut && !adjusting_ && !detailedText().isEmpty()) {
            // Resizing and re-laying out post Resize and LayoutRequest events, and the flag keeps
            // those from re-entering this step.
            adjusting_ = true;  // what it changes sends events of its own
            letDetailsGrow();
            adjusting_ = false;
        }
        return handled;
    }

private:
    bool adjusting_ = false;

    void letDetailsGrow() {
        auto* details = findChild<QTextEdit*>();
        // The editor exists but stays hidden until the operator opens the details, and nothing is
        // done until then.
        if (details == nullptr || !details->isVisible()) return;
        details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // If both the box and the editor are already unbounded in height, the lifting has been
        // done and is not repeated.
        if (maximumHeight() == QWIDGETSIZE_MAX && details->maximumHeight() == QWIDGETSIZE_MAX) return;
        // What Qt fixed is the smallest size; from there the box and its details may grow.
        setMinimumSize(size());
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizeGripEnabled(true);
        if (layout() != nullptr) layout()->setSizeConstraint(QLayout::SetNoConstraint);
        // Walks from the editor up through each parent below the box, lifting the height limit and
        // letting each widget expand.
        for (QWidget* widget = details; widget != nullptr && widget != this; widget = widget->parentWidget()) {
            widget->setMaximumHeight(QWIDGETSIZE_MAX);
            widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        }
    }
};

int runBox(QMessageBox& box) {
    box.setWindowModality(Qt::ApplicationModal);
    // Plain text keeps angle brackets in server messages or table names from being read as markup.
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

}  // namespace

QString applicationTitleFor(const QString& executablePath) {
    const QString name = QFileInfo(executablePath).completeBaseName();
    if (name.isEmpty()) return name;
    // QString::toLower ignores locale, so "ZRKTAMIR" becomes "Zrktamir" under any language.
    return name.left(1) + name.mid(1).toLower();
}

bool sameTextIgnoringCase(const QString& a, const QString& b, const QLocale& locale) {
    return locale.toLower(a) == locale.toLower(b);
}

bool findCmdLineSwitch(const QStringList& arguments, const QString& name, const QLocale& locale) {
    // Starts at 1 to skip the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.isEmpty()) continue;
        if (argument.front() != u'-' && argument.front() != u'/') continue;
        // Only the first character is dropped as the prefix: "-AllowFixDb" matches "allowfixdb",
        // while "--allowfixdb" does not.
        if (sameTextIgnoringCase(argument.mid(1), name, locale)) return true;
    }
    return false;
}

QString withClosingFullStop(const QString& text) {
    // Compares one UTF-16 unit: "!" (0x21) and ")" (0x29) lie below '.', so text ending in them
    // gets no stop, and empty text stays empty.
    if (!text.isEmpty() && text.back() > u'.') return text + u'.';
    return text;
}

bool isPlainEnter(const QKeyEvent& key) {
    // The keypad flag is masked out so that keypad Enter counts; any other modifier disqualifies
    // the key.
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void showMessageBox(QWidget* parent, const QString& title, const QString& text, const QString& details,
                    BoxIcon icon) {
    DetailsBox box(icon == BoxIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title, text,
                   boxParent(parent));
    if (!details.isEmpty()) box.setDetailedText(details);
    runBox(box);
}

bool askConfirmation(QWidget* parent, const QString& question, DefaultAnswer defaultAnswer) {
    QMessageBox box(QMessageBox::Question, confirmationTitle(), question, QMessageBox::Yes | QMessageBox::No,
                    boxParent(parent));
    box.setDefaultButton(defaultAnswer == DefaultAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // Escape is mapped to No, so only an explicit Yes returns true.
    return runBox(box) == QMessageBox::Yes;
}

void showStandardError(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, withClosingFullStop(text), QMessageBox::Ok, boxParent(parent));
    runBox(box);
}

void runHandler(QWidget* owner, const QString& title, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        showStandardError(owner, title, QString::fromUtf8(error.what()));
    }
}

// Qt stacks override cursors, so nested WaitCursors each restore one level.
WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

std::unique_ptr<QTranslator> installQtTranslation(QCoreApplication& application, const QLocale& locale) {
    auto translator = std::make_unique<QTranslator>();
    // Looks for "qtbase_<locale>" files in Qt's translations folder. On failure the translator is
    // destroyed and null returned.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    // Destroying the returned translator removes it from the application, so the caller keeps it
    // for as long as the translation is wanted.
    application.installTranslator(translator.get());
    return translator;
}

}  // namespace zrk::gui
