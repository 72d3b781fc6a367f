#pragma once
// The main window: locked until the access code is typed; its one button
// opens the connection and repair settings dialog.

#include <QWidget>

#include "app/access_code.h"
#include "dialog/program_context.h"

class QLineEdit;
class QPushButton;

namespace zrk::gui {

class TForm1 final : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(ProgramContext context, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cxTextEdit1PropertiesChange();
    void cxButton2Click();
    void pressDefaultButton();

    ProgramContext context_;
    AccessCode accessCode_;
    QLineEdit* cxTextEdit1 = nullptr;
    QPushButton* cxButton2 = nullptr;
};

}  // namespace zrk::gui
