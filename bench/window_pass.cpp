// The settings dialog's "&Düzelt" or "&Optimize" pass, as the operator runs it,
// for timing against zrktamir-cli on the same database: the real dialog (on
// whatever platform QT_QPA_PLATFORM names; offscreen by default), its buttons
// clicked, its questions answered Yes (the analyze question No, as the CLI's
// --no-analyze), its closing message acknowledged.
//
//   zrktamir-window-pass SETTINGS_FILE DATABASE check|optimize
//
// SETTINGS_FILE gives the connection (DB_SERVER, USERNAME, PASSWORD, DB_TYPE);
// DATABASE is written into it as DB_NAME. Prints the seconds from the click to
// the end of the pass ("pass_s 1.234"; the program's own start-up, the Qt
// platform and the window, is not in it, as it is not in what the operator
// waits for at each pass). Exits 0 once every box of the pass was answered as
// planned, 1 if not.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialog/program_context.h"
#include "dialog/veri_baglanti.h"
#include "settings/ini_file.h"
#include "tests/gui/modal_answerer.h"

int main(int argc, char* argv[]) {
    if (argc != 4 || (std::strcmp(argv[3], "check") != 0 && std::strcmp(argv[3], "optimize") != 0)) {
        std::fprintf(stderr, "usage: %s SETTINGS_FILE DATABASE check|optimize\n", argv[0]);
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const bool optimize = std::strcmp(argv[3], "optimize") == 0;
    zrk::settings::IniFile(argv[1]).writeString("SECURITY", "DB_NAME", argv[2]);

    QApplication application(argc, argv);
    zrk::gui::ProgramContext context;
    context.applicationTitle = QStringLiteral("zrktamir");
    context.arguments = QStringList{QStringLiteral("zrktamir")};
    context.settingsFile = argv[1];
    zrk::gui::TVeriBaglantiFormu dialog(std::move(context));
    dialog.show();

    // The question, the closing message; "&Optimize" then asks about the
    // analyze pass: No, as the CLI's --no-analyze.
    zrk::test::ModalAnswerer answerer;
    answerer.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    if (optimize) answerer.answer(QMessageBox::No);

    // The pass runs inside the click, with the dialog's own event loop turning.
    auto* button = dialog.findChild<QAbstractButton*>(optimize ? QStringLiteral("cxButton2") : QStringLiteral("fixButton"));
    if (button == nullptr) return 1;
    const auto started = std::chrono::steady_clock::now();
    button->click();
    const std::chrono::duration<double> pass = std::chrono::steady_clock::now() - started;
    std::printf("pass_s %.6f\n", pass.count());
    return answerer.allAnswered() && answerer.unexpected().isEmpty() ? 0 : 1;
}
