#include "app/unit1.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <memory>
#include <utility>

#include "dialog/platform.h"
#include "dialog/veri_baglanti.h"

namespace zrk::gui {

TForm1::TForm1(ProgramContext context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      context_(std::move(context)),
      accessCode_(AccessCode::fromSettingsFile(context_.settingsFile)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Zerkova MySQL Tamir v1.0"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(275, 74);

    cxTextEdit1 = new QLineEdit(this);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxTextEdit1->setGeometry(8, 26, 143, 21);
    cxTextEdit1->setEchoMode(QLineEdit::Password);
    cxTextEdit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*'

    cxButton2 = new QPushButton(QStringLiteral("&Tamir"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    cxButton2->setGeometry(157, 10, 110, 56);
    cxButton2->setIcon(QIcon(QStringLiteral(":/pictures/repair.png")));
    cxButton2->setIconSize(QSize(32, 32));
    cxButton2->setDefault(true);
    cxButton2->setEnabled(false);
    // A hint that is never displayed: hint display is not switched on.
    cxButton2->setStatusTip(QStringLiteral("Defrag ve İndeks Düzeltimi"));
    QWidget::setTabOrder(cxTextEdit1, cxButton2);

    connect(cxTextEdit1, &QLineEdit::textChanged, this, [this] { cxTextEdit1PropertiesChange(); });
    connect(cxButton2, &QPushButton::clicked, this, [this] {
        runHandler(this, context_.applicationTitle, [this] { cxButton2Click(); });
    });

    if (QScreen* display = screen()) move(display->availableGeometry().center() - rect().center());
}

void TForm1::cxTextEdit1PropertiesChange() { cxButton2->setEnabled(accessCode_.matches(cxTextEdit1->text())); }

void TForm1::cxButton2Click() {
    // A fresh dialog for every press, destroyed when it closes (or fails to show).
    auto dialog = std::make_unique<TVeriBaglantiFormu>(context_);
    dialog->exec();
}

// Enter presses the window's default button while it is enabled.
void TForm1::pressDefaultButton() {
    if (cxButton2->isEnabled()) cxButton2->click();
}

// The field passes Enter on to the window, as does any control that has no use for it.
// Shift, Ctrl or Alt with Enter press nothing.
void TForm1::keyPressEvent(QKeyEvent* event) {
    if (isPlainEnter(*event)) {
        pressDefaultButton();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zrk::gui
