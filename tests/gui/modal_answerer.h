#pragma once
// Answers the modal windows that a handler opens while the test waits inside
// it: polls QApplication::activeModalWidget() and runs the next planned step
// on each new modal window. A window nobody planned for is recorded and
// closed, so a wrong turn fails the test instead of hanging it. A step must not
// open a modal window itself: the polling timer does not fire inside its own step.

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

namespace zrk::test {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;   // button texts in the box's order
    QString defaultButton;
    QString escapeButton;
};

class ModalAnswerer final : public QObject {
public:
    // true when the step dealt with the modal window it was given.
    using Step = std::function<bool(QWidget* modal)>;

    ModalAnswerer();

    // Presses `button` on the next message box; `inspect` looks at it first.
    ModalAnswerer& answer(QMessageBox::StandardButton button, std::function<void(QMessageBox&)> inspect = {});
    // Sends `key` to the next message box.
    ModalAnswerer& pressKey(Qt::Key key);
    // Closes the next message box by its close box.
    ModalAnswerer& closeBox();
    // Any other step, e.g. closing a dialog.
    ModalAnswerer& then(Step step);

    const std::vector<SeenBox>& boxes() const { return boxes_; }
    QStringList texts() const;
    const QStringList& unexpected() const { return unexpected_; }
    bool allAnswered() const { return steps_.empty(); }

private:
    void poll();
    SeenBox record(const QMessageBox& box);

    QTimer timer_;
    std::deque<Step> steps_;
    std::vector<SeenBox> boxes_;
    QStringList unexpected_;
};

}  // namespace zrk::test
