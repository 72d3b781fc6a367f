// zrktamir: checks, repairs, optimizes and analyzes the tables of one MySQL database.

#include <QApplication>
#include <QTranslator>

#include "app/unit1.h"
#include "db/core_dumps.h"
#include "db/termination.h"
#include "dialog/platform.h"
#include "settings/settings_path.h"

int main(int argc, char* argv[]) {
    zrk::db::disableCoreDumps();  // before any password is read
    zrk::db::installTerminationHandlers();
    QApplication application(argc, argv);
    const auto translation = zrk::gui::installQtTranslation(application, QLocale::system());

    zrk::gui::ProgramContext context;
    context.applicationTitle = zrk::gui::applicationTitleFor(QCoreApplication::applicationFilePath());
    context.arguments = QCoreApplication::arguments();
    context.settingsFile = zrk::settings::settingsFilePath();
    context.locale = QLocale::system();

    zrk::gui::TForm1 form1(std::move(context));
    form1.show();
    return QApplication::exec();
}
