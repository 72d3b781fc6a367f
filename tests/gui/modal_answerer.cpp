/*
 * Drives the modal windows a test provokes. A 5 ms timer polls the application's active modal
 * widget and marks each new one with a property, so it is taken up once. It then hands the window
 * to the front of a queue of planned steps. The preset steps record a message box into boxes_ and
 * then press a button, send a key or close it. A window that no step accepts is added to
 * unexpected_ and rejected if it is a dialog.
 */
#include "tests/gui/modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <utility>

namespace zrk::test {
namespace {
// Dynamic property set on each modal window the poll takes up, so a window that stays open after
// its step is not answered a second time.
const char* const kAnswered = "zrkAnswered";
}

ModalAnswerer::ModalAnswerer() {
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start(5);
}

SeenBox ModalAnswerer::record(const QMessageBox& box) {
    SeenBox seen;
    seen.title = box.windowTitle();
    seen.text = box.text();
    seen.icon = box.icon();
    for (QAbstractButton* button : box.buttons()) seen.buttons << button->text();
    if (box.defaultButton() != nullptr) seen.defaultButton = box.defaultButton()->text();
    if (box.escapeButton() != nullptr) seen.escapeButton = box.escapeButton()->text();
    boxes_.push_back(seen);
    return seen;
}

ModalAnswerer& ModalAnswerer::answer(QMessageBox::StandardButton button, std::function<void(QMessageBox&)> inspect) {
    return then([this, button, inspect = std::move(inspect)](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return false;
        record(*box);
        if (inspect) inspect(*box);
        // A missing button is logged as unexpected and the box is rejected, so the handler waiting
        // in it returns instead of hanging.
        QAbstractButton* wanted = box->button(button);
        if (wanted == nullptr) {
            unexpected_ << QStringLiteral("no such button on: ") + box->text();
            box->reject();
        } else {
            wanted->click();
        }
        return true;
    });
}

ModalAnswerer& ModalAnswerer::pressKey(Qt::Key key) {
    return then([this, key](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return false;
        record(*box);
        QTest::keyClick(box, key);
        return true;
    });
}

ModalAnswerer& ModalAnswerer::closeBox() {
    return then([this](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return false;
        record(*box);
        box->close();
        return true;
    });
}

ModalAnswerer& ModalAnswerer::then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
}

QStringList ModalAnswerer::texts() const {
    QStringList texts;
    for (const SeenBox& box : boxes_) texts << box.text;
    return texts;
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal->property(kAnswered).toBool()) return;
    modal->setProperty(kAnswered, true);
    if (!steps_.empty()) {
        // The step leaves the queue before it runs, so a step that declines its window is used up
        // too, and the window falls through to be reported.
        const Step step = std::move(steps_.front());
        steps_.pop_front();
        if (step(modal)) return;
    }
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box != nullptr) record(*box);
    unexpected_ << QStringLiteral("%1: %2").arg(QString::fromLatin1(modal->metaObject()->className()),
                                                box != nullptr ? box->text() : modal->windowTitle());
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

}  // namespace zrk::test
