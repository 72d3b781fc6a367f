// The dialog's database buttons against the tests' real MariaDB server.

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "db/data_folder.h"
#include "dialog/backup_keeping.h"
#include "settings/settings.h"
#include "tests/gui/harness.h"
#include "tests/gui/modal_answerer.h"
#include "tests/support/data_folder.h"
#include "tests/support/test_server.h"

namespace zrk::test {
namespace {

// The SOAP setting every dialog is opened with; the status line edit5 shows it before any pass,
// and several tests check that OK writes it back unchanged.
const QString kSoap = QStringLiteral("http://ambar.example/soap");
// Text of the box the dialog raises when it is asked to close, or gets Escape, while a pass runs.
const QString kStopQuestion = QStringLiteral("İşlem durdurulsun mu?");

// Holds a table with LOCK TABLES ... WRITE from a session of its own, so that
// a CHECK of it waits until release() (or the lock wait runs out).
class HeldTable {
public:
    // session_ takes the lock in the constructor, so the table is held from the moment the object
    // exists; statement_ is the prefix checkWaits looks for.
    HeldTable(const std::string& database, const std::string& table, std::string statement = "check table")
        : database_(database), table_(table), statement_(std::move(statement)) {
        session_.exec("LOCK TABLES `" + database + "`.`" + table + "` WRITE");
    }
    // Releasing in the destructor frees the table even when a failed assertion ends the test
    // early.
    ~HeldTable() { release(); }
    HeldTable(const HeldTable&) = delete;
    HeldTable& operator=(const HeldTable&) = delete;

    void release() {
        // held_ makes release idempotent: the watch, the test body and the destructor may each
        // call it.
        if (held_) session_.exec("UNLOCK TABLES");
        held_ = false;
    }
    bool held() const { return held_; }

    // Whether our statement on the table (a CHECK unless told) waits for the lock now.
    bool checkWaits() {
        // A second session reads the process list for statements in the database that start with
        // the prefix and the quoted table and whose state begins with Waiting for table. COUNT(*)
        // gives one row, so any value but 0 means a statement waits.
        const Rows rows = observer_.rows(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + database_ + "' AND INFO LIKE '" +
            statement_ + " `" + table_ + "`%' AND STATE LIKE 'Waiting for table%'");
        return rows.at(0).at(0) != "0";
    }

private:
    std::string database_;
    std::string table_;
    std::string statement_;
    AdminSession session_;
    AdminSession observer_;
    bool held_ = true;
};

// Polls while the dialog's action runs: calls `onWait` once, as soon as the
// CHECK of the held table is seen waiting, and `tick` on every turn after it.
// Releases the table after ~10 s whatever happens, so that no test hangs.
class StatementWatch : public QObject {
public:
    // The HeldTable is kept by reference and must outlive the watch; the tests declare it first.
    // The timer polls every 20 ms.
    StatementWatch(HeldTable& held, std::function<void()> onWait, std::function<void()> tick = {})
        : held_(held), onWait_(std::move(onWait)), tick_(std::move(tick)) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(20);
    }
    bool sawWait() const { return sawWait_; }

private:
    void poll() {
        // 500 turns at 20 ms is about 10 s; after that the table is let go whatever the test still
        // waits for.
        if (++turns_ > 500) held_.release();
        // Once the table is released nothing more runs, so tick stops with the release.
        if (!held_.held()) return;
        if (!sawWait_) {
            // Until the statement is seen waiting, each turn asks the server again.
            if (!held_.checkWaits()) return;
            sawWait_ = true;
            // Not from inside this slot: onWait may open a modal box, and this timer must go on.
            QTimer::singleShot(0, this, [this] { onWait_(); });
        } else if (tick_) {
            tick_();
        }
    }

    HeldTable& held_;
    std::function<void()> onWait_;
    std::function<void()> tick_;
    QTimer timer_;
    int turns_ = 0;
    bool sawWait_ = false;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Counts without consuming anything: returning false lets every paint event reach the widget.
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// The progress bar and status line as they stood while a box was up; -1 marks values never
// captured.
struct ProgressSnapshot {
    bool visible = false;
    int maximum = -1;
    int value = -1;
    QString statusLine;
};

class DialogPasses : public ::testing::Test {
protected:
    // Needs the test server before anything else; each test then gets a scratch database of its
    // own.
    void SetUp() override {
        ZRK_REQUIRE_SERVER();
        database_ = std::make_unique<ScratchDatabase>("zrkgui");
        server_ = testServer();
    }

    // `dataFolder`: DB_YOLU, the server's data folder unless said.
    void openDialog(const std::string& password = {}, const std::string& dataFolder = {}) {
        folder_.write({{"DB_SERVER", server_->hostWithPort()}, {"USERNAME", server_->user},
                       {"PASSWORD", password.empty() ? server_->password : password},
                       {"DB_NAME", database_->name()}, {"DB_TYPE", "mysql-5"}, {"SOAP", kSoap.toStdString()},
                       {"DB_YOLU", dataFolder.empty() ? server_->dataDir.string() : dataFolder},
                       {"VT_NETWORK_TYPE", "0"}});
        dialog_ = showDialog(folder_.context());
        pg_ = child<QProgressBar>(*dialog_, "pg");
        edit5_ = child<QLineEdit>(*dialog_, "edit5");
    }

    // Answers a box and notes how the progress bar and status line stood while it was up.
    ModalAnswerer& answer(QMessageBox::StandardButton button) {
        // The snapshot is taken in the inspect callback, so it shows the window while the box is
        // up, before its button is pressed.
        return answerer_.answer(button, [this](QMessageBox&) {
            snapshots_.push_back({pg_->isVisible(), pg_->maximum(), pg_->value(), edit5_->text()});
        });
    }

    // The click returns only after the handler it starts has finished; the modal boxes it opens
    // run their own event loops, in which answerer_'s timer answers them.
    void click(const char* button) { QTest::mouseClick(child<QAbstractButton>(*dialog_, button), Qt::LeftButton); }

    void pressOk() {
        // OK must close the dialog; tests then read what it saved.
        click("cxButton3");
        EXPECT_FALSE(dialog_->isVisible());
    }

    void expectNoSurprises() {
        // Every planned step was used, and no window came up unplanned.
        EXPECT_TRUE(answerer_.allAnswered());
        EXPECT_TRUE(answerer_.unexpected().isEmpty()) << answerer_.unexpected().join(u'\n').toStdString();
    }

    // Members are destroyed in reverse order: snapshots_ and answerer_ first, then the dialog,
    // then the settings folder and the scratch database.
    const TestServer* server_ = nullptr;
    std::unique_ptr<ScratchDatabase> database_;
    SettingsFolder folder_;
    std::unique_ptr<gui::TVeriBaglantiFormu> dialog_;
    QProgressBar* pg_ = nullptr;
    QLineEdit* edit5_ = nullptr;
    ModalAnswerer answerer_;
    std::vector<ProgressSnapshot> snapshots_;
};

TEST_F(DialogPasses, TheDataFolderOffersTheServersDatabases) {
    openDialog();
    auto* names = child<QComboBox>(*dialog_, "cxComboBox1");
    // The list comes from the server, and the database named in DB_NAME is the one selected.
    EXPECT_GE(names->findText(QString::fromStdString(database_->name())), 0);
    EXPECT_EQ(names->currentText(), QString::fromStdString(database_->name()));
}

std::vector<std::filesystem::path> foldersIn(const std::filesystem::path& folder) {
    // Only subfolders, in whatever order the file system gives; tests index [0] only after
    // asserting there is exactly one.
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_directory()) folders.push_back(entry.path());
    return folders;
}

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Files of the table in the copy folder, each with its bytes.
std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
    // Every entry of the folder is read whole and keyed by file name, so comparisons do not depend
    // on listing order.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return files;
}

TEST_F(DialogPasses, CheckRepairsTheDamagedTableOnlyAfterCopyingItsFilesUnderYedekYolu) {
    database_->createTable("a_ok", "MyISAM", 5);
    database_->createTable("b_damaged", "MyISAM", 5);
    database_->createTable("c_ok", "MyISAM", 5);
    database_->corruptRowCount("b_damaged", "MyISAM");
    ASSERT_FALSE(database_->checkIsOk("b_damaged"));
    const std::filesystem::path backups = folder_.root() / "kopyalar";
    folder_.write({{"YEDEK_YOLU", backups.string()}});
    const std::filesystem::path tableFiles = server_->dataDir / database_->name();
    // The table's files are read before the pass, so the copy can be compared with them as the
    // damage left them.
    std::map<std::string, std::string> damaged = filesIn(tableFiles);
    openDialog();

    // Planned answers: Yes to the confirmation, OK to the closing message.
    answer(QMessageBox::Yes);
    answer(QMessageBox::Ok);
    click("fixButton");

    // The damage raised the row counter: the server reports one row fewer after the repair, and
    // the copy shows the data file whole: a corrected counter, not rows lost.
    ASSERT_EQ(answerer_.texts().size(), 2);
    EXPECT_EQ(answerer_.texts()[0], QStringLiteral("Veritabanı kontrol edilsin mi ?"));
    ASSERT_TRUE(std::filesystem::is_directory(backups));
    const std::vector<std::filesystem::path> passFolders = foldersIn(backups);
    ASSERT_EQ(passFolders.size(), 1u);
    const std::filesystem::path copy = passFolders[0] / database_->name();
    // After the pass's own words, the repaired table with what the repair did
    // to its rows, and the copy with its size; a plain box: nothing was lost.
    const QString summary = answerer_.texts()[1];
    // The five rows created and the counter left at 6 give 6 -> 5 in the summary; the copy's path
    // is followed by its size in parentheses.
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Kontrol Başarılı.\nOnarılan tablolar: b_damaged (satır sayacı "
                                                  "düzeltildi (6 -> 5), veri kaybı yok)\nÖzgün dosyaların kopyası: ") +
                                   QString::fromStdString(copy.string()) + QStringLiteral(" (")))
        << summary.toStdString();
    EXPECT_EQ(answerer_.boxes()[1].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(std::filesystem::is_regular_file(passFolders[0] / gui::kPassFolderMarker)) << "the copy is marked ours";
    const std::map<std::string, std::string> copied = filesIn(copy);
    // Three table files plus the copy's note. Each table file must match the bytes from before the
    // pass, and only the .MYI may differ, and only in its index state.
    EXPECT_EQ(copied.size(), 4u) << "the table's three files and the copy's note";
    EXPECT_EQ(copied.count("kopya.json"), 1u);
    for (const std::string name : {"b_damaged.frm", "b_damaged.MYD", "b_damaged.MYI"}) {
        ASSERT_EQ(copied.count(name), 1u) << name;
        EXPECT_TRUE(differencesBesideIndexState(copied.at(name), damaged.at(name), name == "b_damaged.MYI").empty())
            << name;
    }
    // Snapshot 0 comes from the confirmation: no bar yet, and SOAP still on the status line.
    // Snapshot 1 comes from the closing box: the bar hidden but standing at 3 of 3.
    ASSERT_EQ(snapshots_.size(), 2u);
    EXPECT_FALSE(snapshots_[0].visible) << "the bar appears only once the pass runs";
    EXPECT_EQ(snapshots_[0].statusLine, kSoap);
    EXPECT_FALSE(snapshots_[1].visible) << "the bar is hidden before the completion message";
    EXPECT_EQ(snapshots_[1].maximum, 3);
    EXPECT_EQ(snapshots_[1].value, 3);
    // After the pass the status line names the repaired table.
    EXPECT_EQ(edit5_->text(), QStringLiteral(" - b_damaged"));
    EXPECT_TRUE(database_->checkIsOk("b_damaged"));
    // No override cursor is left set once the pass is over.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    expectNoSurprises();

    // The month's log beside the copies holds the pass and where the copy went.
    const std::string log = contentOf(backups / gui::passLogName(std::chrono::system_clock::now()));
    EXPECT_NE(log.find("Kontrol, veritabanı \"" + database_->name() + "\": 3 / 3 tablo; Kontrol Başarılı.\n"),
              std::string::npos)
        << log;
    const auto tableLine = log.find("\n    b_damaged: onarıldı; ");
    ASSERT_NE(tableLine, std::string::npos) << log;
    // The copy folder is searched for only after the table's own line, so it must belong to that
    // line.
    EXPECT_NE(log.find("; yedek: " + copy.string() + "\n", tableLine), std::string::npos) << log;

    pressOk();
    EXPECT_EQ(folder_.read("SOAP"), kSoap.toStdString()) << "the status line must not replace the SOAP address";
}

// Where no copy can be made, the operator decides: Hayır (the default) leaves
// the table as it is and reported, Evet repairs it and the summary says so.
class NoCopyDialogPasses : public DialogPasses, public ::testing::WithParamInterface<bool> {};

TEST_P(NoCopyDialogPasses, TheOperatorIsAskedBeforeTheRepair) {
    const bool repair = GetParam();
    database_->createTable("b_damaged", "MyISAM", 5);
    database_->corruptRowCount("b_damaged", "MyISAM");
    // A backup folder inside a plain file cannot be made, not even by root.
    std::ofstream(folder_.root() / "plain-file") << "x";
    // Creating Yedek needs a folder under a regular file, which cannot exist, so no copy can be
    // made.
    folder_.write({{"YEDEK_YOLU", (folder_.root() / "plain-file" / "Yedek").string()}});
    openDialog();
    answer(QMessageBox::Yes);
    // The no-copy question has No as both default and escape button, so Enter or Escape never
    // repairs without a copy.
    answerer_.answer(repair ? QMessageBox::Yes : QMessageBox::No, [](QMessageBox& box) {
        EXPECT_EQ(box.icon(), QMessageBox::Question);
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
        EXPECT_EQ(box.escapeButton(), box.button(QMessageBox::No));
    });
    answer(QMessageBox::Ok);
    click("fixButton");

    const QStringList texts = answerer_.texts();
    // Three boxes: the confirmation, the no-copy question and the closing message.
    ASSERT_EQ(texts.size(), 3) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("\"b_damaged\" tablosunun dosyalarının kopyası alınamadı:\n")))
        << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("Tablo kopyası alınmadan onarılsın mı?"))) << texts[1].toStdString();
    if (repair) {
        EXPECT_TRUE(texts[2].contains(QStringLiteral("\nKopyası alınmadan onarılan tablolar: b_damaged")))
            << texts[2].toStdString();
        EXPECT_TRUE(database_->checkIsOk("b_damaged"));
    } else {
        // Declining leaves the table listed as a problem, with why it was not repaired.
        EXPECT_TRUE(texts[2].startsWith(
            QStringLiteral("Kontrol tamamlandı; sorunlu tablolar:\nb_damaged: yedek alınamadı, onarılmadı: ")))
            << texts[2].toStdString();
        EXPECT_EQ(edit5_->text(), QStringLiteral(" - b_damaged")) << "named as the table it set out to repair";
        EXPECT_FALSE(database_->checkIsOk("b_damaged")) << "no REPAIR was sent";
    }
    expectNoSurprises();
}

INSTANTIATE_TEST_SUITE_P(Answers, NoCopyDialogPasses, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& answer) { return answer.param ? "Evet" : "Hayir"; });

// A data file cut short (a power cut in the middle of a write): the rows it
// lost are named with the platform's warning and what to do next, and the
// copy that holds them is kept past the retention period.
// DB_YOLU left at its default, a Windows path: the server at the other end is
// this machine's, so the copy comes from its own data folder and no question is asked.
TEST_F(DialogPasses, WithTheDefaultDataFolderTheCopyComesFromTheServersOwnFolder) {
    database_->createTable("b_damaged", "MyISAM", 5);
    database_->corruptRowCount("b_damaged", "MyISAM");
    const std::filesystem::path backups = folder_.root() / "kopyalar";
    folder_.write({{"YEDEK_YOLU", backups.string()}});
    // DB_YOLU is the built-in default instead of the server's folder.
    openDialog({}, settings::Defaults::DbYolu);

    answer(QMessageBox::Yes);
    answer(QMessageBox::Ok);
    click("fixButton");

    // Two boxes only: the copy needed no question.
    ASSERT_EQ(answerer_.texts().size(), 2) << "no question about a repair without a copy";
    const std::vector<std::filesystem::path> passFolders = foldersIn(backups);
    ASSERT_EQ(passFolders.size(), 1u);
    const std::filesystem::path copy = passFolders[0] / database_->name();
    EXPECT_TRUE(answerer_.texts()[1].startsWith(QStringLiteral("Kontrol Başarılı.\nOnarılan tablolar: b_damaged ")))
        << answerer_.texts()[1].toStdString();
    EXPECT_TRUE(answerer_.texts()[1].contains(QStringLiteral("Özgün dosyaların kopyası: ") +
                                              QString::fromStdString(copy.string())))
        << answerer_.texts()[1].toStdString();
    // The copy's data file matches the one in the server's own folder byte for byte.
    EXPECT_EQ(contentOf(copy / "b_damaged.MYD"),
              contentOf(server_->dataDir / database_->name() / "b_damaged.MYD"));
    EXPECT_TRUE(database_->checkIsOk("b_damaged"));
    pressOk();
}

TEST_F(DialogPasses, RowsLostToACutDataFileAreAWarningWithWhatToDo) {
    database_->createTable("siparisler", "MyISAM", 200);
    // FLUSH TABLES makes the server write and close the table's files, so the data file halved on
    // disk afterwards is what the next CHECK finds.
    database_->exec("FLUSH TABLES siparisler");
    const std::filesystem::path dataFile = server_->dataDir / database_->name() / "siparisler.MYD";
    std::filesystem::resize_file(dataFile, std::filesystem::file_size(dataFile) / 2);
    const std::filesystem::path backups = folder_.root() / "kopyalar";
    folder_.write({{"YEDEK_YOLU", backups.string()}});
    openDialog();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    answer(QMessageBox::Yes);
    // The closing box's icon is captured while it is up.
    answerer_.answer(QMessageBox::Ok, [&icon](QMessageBox& box) { icon = box.icon(); });
    click("fixButton");

    ASSERT_EQ(answerer_.texts().size(), 2);
    const QString closing = answerer_.texts()[1];
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(closing.startsWith(QStringLiteral("Kontrol tamamlandı.\nSatır kaybeden tablolar:\nsiparisler: ")))
        << closing.toStdString();
    EXPECT_TRUE(closing.contains(QStringLiteral(" satır kayboldu"))) << closing.toStdString();
    EXPECT_TRUE(closing.contains(QStringLiteral("\nNe yapmalı: kopyanın klasörünü saklayın, silmeyin (")))
        << closing.toStdString();
    EXPECT_TRUE(closing.contains(QStringLiteral("Tablo şu an okunabilen satırları tutuyor; eksik satırlar ancak "
                                                "hasardan önce alınmış bir yedekten geri gelebilir.")))
        << closing.toStdString();
    const std::vector<std::filesystem::path> passFolders = foldersIn(backups);
    ASSERT_EQ(passFolders.size(), 1u);
    // The pass folder carries the keep marker, and a prune run as if 400 days had passed removes
    // nothing.
    EXPECT_TRUE(std::filesystem::exists(passFolders[0] / gui::kKeepMarker));
    EXPECT_TRUE(gui::removeOldCopies(backups, 1, std::chrono::system_clock::now() + std::chrono::hours(24 * 400))
                    .removed.empty())
        << "the copy that holds the lost rows is never removed by age";
    expectNoSurprises();
}

TEST_F(DialogPasses, DecliningTheCheckTouchesNothing) {
    database_->createTable("b_damaged", "MyISAM", 5);
    database_->corruptRowCount("b_damaged", "MyISAM");
    openDialog();
    // Escape on the confirmation box declines the pass.
    answerer_.pressKey(Qt::Key_Escape);
    click("fixButton");
    // Only the confirmation was shown; the status line is unchanged and the table is still
    // damaged.
    EXPECT_EQ(answerer_.texts(), QStringList{"Veritabanı kontrol edilsin mi ?"});
    EXPECT_EQ(edit5_->text(), kSoap);
    EXPECT_FALSE(database_->checkIsOk("b_damaged"));
    expectNoSurprises();
}

TEST_F(DialogPasses, OptimizeThenAnalyzeNamesEveryTableAndNeverCountsAViewAsFailed) {
    database_->createTable("t1", "MyISAM", 5);
    database_->createTable("t2", "Aria", 5);
    database_->createTable("t3", "MyISAM", 5);
    // t3 is dropped after the view over it is made, leaving v without its table; the pass sees t1,
    // t2 and v, three entries.
    database_->exec("CREATE VIEW v AS SELECT * FROM t3");
    database_->exec("DROP TABLE t3");
    openDialog();

    // Yes and OK for the optimize, then Yes and OK for the analyze it offers.
    answer(QMessageBox::Yes);
    answer(QMessageBox::Ok);
    answer(QMessageBox::Yes);
    answer(QMessageBox::Ok);
    click("cxButton2");

    const QStringList texts = answerer_.texts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], QStringLiteral("Veritabanı optimize edilsin mi ?"));
    // OPTIMIZE and ANALYZE answer "not BASE TABLE" for any view: nothing to report.
    EXPECT_EQ(texts[1], QStringLiteral("Defrag Başarılı."));
    EXPECT_EQ(texts[2], QStringLiteral("Veritabanı Analiz edilsin mi ?"));
    EXPECT_EQ(texts[3], QStringLiteral("Analiz Başarılı."));
    // Every box except the questions carries the window title kTitle.
    for (const SeenBox& box : answerer_.boxes()) {
        if (box.icon != QMessageBox::Question) {
            EXPECT_EQ(box.title, kTitle);
        }
    }

    // Snapshots 1 and 3 are the two closing boxes, each taken with the bar hidden at 3 of 3 and
    // every entry named on the status line.
    ASSERT_EQ(snapshots_.size(), 4u);
    for (const std::size_t completion : {1u, 3u}) {
        EXPECT_FALSE(snapshots_[completion].visible);
        EXPECT_EQ(snapshots_[completion].maximum, 3);
        EXPECT_EQ(snapshots_[completion].value, 3);
        EXPECT_EQ(snapshots_[completion].statusLine, QStringLiteral(" - t1 - t2 - v"));
    }
    EXPECT_EQ(snapshots_[2].statusLine, QStringLiteral(" - t1 - t2 - v")) << "the analyze question comes before the clearing";
    expectNoSurprises();

    pressOk();
    EXPECT_EQ(folder_.read("SOAP"), kSoap.toStdString());
}

TEST_F(DialogPasses, WhatTheOperatorTypesAfterAPassIsSavedAsSoap) {
    database_->createTable("t1", "MyISAM", 2);
    openDialog();
    answer(QMessageBox::Yes);
    answer(QMessageBox::Ok);
    // No to the analyze question ends the work after the optimize.
    answer(QMessageBox::No);
    click("cxButton2");
    EXPECT_EQ(edit5_->text(), QStringLiteral(" - t1"));
    expectNoSurprises();

    // Replacing the status line's text and pressing OK saves what was typed as SOAP.
    edit5_->setFocus();
    edit5_->selectAll();
    QTest::keyClicks(edit5_, QStringLiteral("http://yeni.example"));
    pressOk();
    EXPECT_EQ(folder_.read("SOAP"), "http://yeni.example");
}

TEST_F(DialogPasses, TheWindowLivesWhileAStatementWaits) {
    for (const char* table : {"a_ok", "b_held", "c_ok"}) database_->createTable(table, "MyISAM", 2);
    openDialog();
    // b_held is locked after the dialog is open, so the CHECK of the second of three tables waits.
    HeldTable held(database_->name(), "b_held");
    PaintCounter paints(*pg_);
    int positionDuringWait = -1;
    bool readOnlyDuringWait = false;
    int ticksDuringWait = 0;
    int paintsDuringWait = 0;
    // onWait runs once the CHECK is seen waiting: it notes that edit5 is read-only, types into it
    // and asks the bar to repaint. tick then samples each turn and frees the table after five
    // turns with a paint seen.
    StatementWatch watch(
        held,
        [&] {
            readOnlyDuringWait = edit5_->isReadOnly();
            QTest::keyClicks(edit5_, QStringLiteral("xyz"));  // must not reach the status line
            paints.count = 0;
            pg_->update();
        },
        [&] {
            // The statement still waits: this timer fires, and the bar repaints. The
            // window takes the pass's news in batches a few milliseconds apart.
            ++ticksDuringWait;
            paintsDuringWait = paints.count;
            positionDuringWait = pg_->value();
            if (ticksDuringWait >= 5 && paintsDuringWait > 0) held.release();
        });
    answer(QMessageBox::Yes);
    answer(QMessageBox::Ok);
    click("fixButton");

    ASSERT_TRUE(watch.sawWait());
    EXPECT_GE(ticksDuringWait, 5);
    EXPECT_GT(paintsDuringWait, 0);
    // b_held is second of three, so the bar stands at 2 while it waits.
    EXPECT_EQ(positionDuringWait, 2) << "the bar stands at the table being checked";
    EXPECT_TRUE(readOnlyDuringWait);
    EXPECT_FALSE(edit5_->isReadOnly()) << "the field is editable again after the pass";
    EXPECT_EQ(answerer_.texts(), (QStringList{"Veritabanı kontrol edilsin mi ?", "Kontrol Başarılı."}));
    // With every table passing, the status line ends empty and without the typed characters.
    EXPECT_EQ(edit5_->text(), QString());
    expectNoSurprises();
    pressOk();
    EXPECT_EQ(folder_.read("SOAP"), kSoap.toStdString());
}

TEST_F(DialogPasses, ButtonsAndClosingAreRefusedWhileAPassRunsAndNoKeepsItGoing) {
    for (const char* table : {"a_ok", "b_held", "c_ok"}) database_->createTable(table, "MyISAM", 2);
    openDialog();
    HeldTable held(database_->name(), "b_held");
    bool closed = true;
    // While the CHECK waits, every button is clicked, then close() and Escape are tried; both stop
    // questions are answered No so the pass goes on, and then the table is released.
    StatementWatch watch(held, [&] {
        for (const char* name : {"cxButton3", "cxButton2", "fixButton", "cxButton1"})
            child<QAbstractButton>(*dialog_, name)->click();
        closed = dialog_->close();                  // asks to stop: No
        QTest::keyClick(dialog_.get(), Qt::Key_Escape);  // asks again: No
        held.release();
    });
    answer(QMessageBox::Yes);
    // Two planned No answers, one for close() and one for Escape, each checking for a question
    // with No as default.
    for (int i = 0; i < 2; ++i) {
        answerer_.answer(QMessageBox::No, [this](QMessageBox& box) {
            EXPECT_EQ(box.icon(), QMessageBox::Question);
            EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
        });
    }
    answer(QMessageBox::Ok);
    click("fixButton");

    ASSERT_TRUE(watch.sawWait());
    // close() returned false and the window stayed open.
    EXPECT_FALSE(closed);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(answerer_.texts(),
              (QStringList{"Veritabanı kontrol edilsin mi ?", kStopQuestion, kStopQuestion, "Kontrol Başarılı."}));
    expectNoSurprises();
    EXPECT_EQ(folder_.read("DB_SERVER"), server_->hostWithPort());
    // Once the pass is over the buttons work again, and Escape asks nothing.
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    pressOk();
}

TEST_F(DialogPasses, StopEndsThePassAfterTheRunningStatement) {
    for (const char* table : {"a_ok", "b_held", "c_never"}) database_->createTable(table, "MyISAM", 2);
    openDialog();
    HeldTable held(database_->name(), "b_held");
    int turnsAfterYes = -1;
    // Escape during the wait raises the stop question, answered Yes. From then on tick counts
    // turns and frees the table after 100 turns, about 2 s, in case the running statement is not
    // cut short.
    StatementWatch watch(
        held, [&] { QTest::keyClick(dialog_.get(), Qt::Key_Escape); },
        [&] {
            // KILL QUERY cuts the wait short; where it cannot, the table is let go.
            if (turnsAfterYes >= 0 && ++turnsAfterYes > 100) held.release();
        });
    answer(QMessageBox::Yes);
    // turnsAfterYes is set to 0 in the inspect callback, before Yes is pressed, which starts the
    // count in tick.
    answerer_.answer(QMessageBox::Yes, [&](QMessageBox&) { turnsAfterYes = 0; });
    QString details;
    answerer_.answer(QMessageBox::Ok, [&](QMessageBox& box) {
        snapshots_.push_back({pg_->isVisible(), pg_->maximum(), pg_->value(), edit5_->text()});
        details = box.detailedText();
    });
    click("fixButton");

    ASSERT_TRUE(watch.sawWait());
    // Only a_ok was completed, so 1 of 3 is reported.
    EXPECT_EQ(answerer_.texts(), (QStringList{"Veritabanı kontrol edilsin mi ?", kStopQuestion,
                                              "İşlem durduruldu.\n1 / 3 tablo işlendi."}));
    // What the cut CHECK answered ("error | Corrupt") is no finding: only why the table was not done.
    EXPECT_TRUE(details.startsWith(QStringLiteral("b_held: kontrol edilmedi ("))) << details.toStdString();
    EXPECT_FALSE(details.contains(QStringLiteral("Corrupt"))) << details.toStdString();
    ASSERT_EQ(snapshots_.size(), 2u);
    EXPECT_FALSE(snapshots_[1].visible) << "the bar is hidden before the message";
    // The server notes on a MyISAM table when it was last checked.
    const auto checkedTables = [this] {
        return database_->rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                               "AND TABLE_NAME IN ('a_ok', 'c_never') AND CHECK_TIME IS NOT NULL");
    };
    // CHECK_TIME is set on a_ok and not on c_never, so the pass stopped before the third table.
    EXPECT_EQ(checkedTables(), (Rows{{"a_ok"}})) << "no table after the stop was checked";
    expectNoSurprises();

    // The window is free again: a new pass can be asked for.
    held.release();
    // The only planned answer is No to the next confirmation, which shows a new pass can start.
    answerer_.answer(QMessageBox::No);
    click("fixButton");
    expectNoSurprises();
}

TEST_F(DialogPasses, TheClosingMessageDetailsWhatTheServerSaid) {
    database_->createTable("a_ok", "MyISAM", 5);
    database_->createTable("b_damaged", "MyISAM", 5);
    database_->corruptRowCount("b_damaged", "MyISAM");
    openDialog();
    QString details;
    answer(QMessageBox::Yes);
    answerer_.answer(QMessageBox::Ok, [&details](QMessageBox& box) { details = box.detailedText(); });
    click("fixButton");

    ASSERT_EQ(answerer_.texts().size(), 2);
    // The details begin with the repaired table and list both the CHECK and the REPAIR with the
    // server's rows under each. They name the copy and end with the tables that had nothing
    // reported.
    const QString check = QStringLiteral("b_damaged: onarıldı\n  check table `b_damaged`\n");
    EXPECT_TRUE(details.startsWith(check)) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("\n    error | "))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("\n  repair table `b_damaged`\n"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("    status | OK\n"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("\n  yedek: "))) << "each table names its copy: " << details.toStdString();
    EXPECT_TRUE(details.endsWith(QStringLiteral("\nSunucunun sorun bildirmediği tablolar: a_ok\n")))
        << "every table the pass reached is named: " << details.toStdString();
    expectNoSurprises();
}

// An optimize over a table the server marked crashed never reassures: the
// closing box is a warning that says to repair first, and nothing reads as repaired.
TEST_F(DialogPasses, AfterAnOptimizeOverACrashedTableTheClosingBoxWarnsToRepairFirst) {
    database_->createTable("a_ok", "Aria", 5);
    database_->createTable("b_crashed", "MyISAM", 3000);
    // Half its data file gone: more rows than the server's own recovery may drop.
    database_->exec("FLUSH TABLES");
    const std::filesystem::path data = server_->dataDir / database_->name() / "b_crashed.MYD";
    std::filesystem::resize_file(data, std::filesystem::file_size(data) / 2);
    // A CHECK run by the test itself marks the table crashed before the dialog is opened.
    ASSERT_FALSE(database_->checkIsOk("b_crashed")) << "the check marks the table crashed";
    openDialog();
    QString details;
    answer(QMessageBox::Yes);
    answerer_.answer(QMessageBox::Ok, [&details](QMessageBox& box) { details = box.detailedText(); });
    // Yes, OK, then No to the analyze question: three boxes, the closing one second.
    answer(QMessageBox::No);
    click("cxButton2");

    ASSERT_EQ(answerer_.boxes().size(), 3u);
    const SeenBox& closing = answerer_.boxes()[1];
    EXPECT_EQ(closing.icon, QMessageBox::Warning);
    EXPECT_EQ(closing.text, QStringLiteral("Defrag tamamlandı; sorunlu tablolar:\nb_crashed: hasarlı; önce \"Düzelt\" ile onarın"));
    EXPECT_TRUE(details.startsWith(QStringLiteral("b_crashed: hasarlı; önce \"Düzelt\" ile onarın\n  OPTIMIZE table `b_crashed`\n")))
        << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("\nSunucunun sorun bildirmediği tablolar: a_ok\n"))) << details.toStdString();
    // No wording of a repair may appear, since the optimize repaired nothing.
    EXPECT_FALSE(details.contains(QStringLiteral("onardı"))) << details.toStdString();
    EXPECT_FALSE(database_->checkIsOk("b_crashed")) << "still damaged, as the box says";
    expectNoSurprises();
}

TEST_F(DialogPasses, TheAddressTypedBetweenTwoPassesIsSaved) {
    database_->createTable("t1", "MyISAM", 2);
    openDialog();
    // Each optimize answers Yes, OK and No to the analyze question and leaves the table's name on
    // the status line.
    const auto optimizeWithoutAnalyze = [this] {
        answer(QMessageBox::Yes);
        answer(QMessageBox::Ok);
        answer(QMessageBox::No);
        click("cxButton2");
        EXPECT_EQ(edit5_->text(), QStringLiteral(" - t1"));
    };
    optimizeWithoutAnalyze();
    edit5_->setFocus();
    edit5_->selectAll();
    // The second pass puts the table list back on the status line, yet OK saves the address typed
    // between the passes, not that list.
    QTest::keyClicks(edit5_, QStringLiteral("http://b.example"));
    optimizeWithoutAnalyze();
    expectNoSurprises();
    pressOk();
    EXPECT_EQ(folder_.read("SOAP"), "http://b.example");
}

TEST_F(DialogPasses, TheConnectionTestReportsSuccessAndFailure) {
    openDialog();
    // The connection test shows one plain box with the window title.
    answerer_.answer(QMessageBox::Ok);
    click("cxButton1");
    EXPECT_EQ(answerer_.texts(), QStringList{"Bağlantı Başarılı"});
    EXPECT_EQ(answerer_.boxes()[0].title, kTitle);
    EXPECT_EQ(answerer_.boxes()[0].icon, QMessageBox::NoIcon);

    // Another value in edit4 makes the connection fail, and the error box begins with the server's
    // message.
    child<QLineEdit>(*dialog_, "edit4")->setText(QStringLiteral("yanlış"));
    answerer_.answer(QMessageBox::Ok);
    click("cxButton1");
    ASSERT_EQ(answerer_.texts().size(), 2);
    EXPECT_TRUE(answerer_.texts()[1].startsWith(QStringLiteral("Bağlantı Hatası !!!\nSQL Error: ")))
        << answerer_.texts()[1].toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    expectNoSurprises();
}

TEST_F(DialogPasses, AFailedConnectEndsThePassAtTheErrorDisplay) {
    openDialog();
    // A database name the server does not know makes the connect fail.
    child<QComboBox>(*dialog_, "cxComboBox1")->setEditText(QStringLiteral("zrk_no_such_database"));
    // This first answer takes no snapshot, so snapshots_[0] is the one taken at the error box.
    answerer_.answer(QMessageBox::Yes);
    answer(QMessageBox::Ok);
    click("fixButton");

    ASSERT_EQ(answerer_.boxes().size(), 2u);
    const SeenBox& error = answerer_.boxes()[1];
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.title, kTitle);
    EXPECT_TRUE(error.text.startsWith(QStringLiteral("SQL Error: "))) << error.text.toStdString();
    // "... Unknown database 'name'": a quote is below '.', so no full stop is added.
    EXPECT_TRUE(error.text.endsWith(QStringLiteral("zrk_no_such_database'"))) << error.text.toStdString();
    EXPECT_FALSE(snapshots_.at(0).visible) << "the bar was never shown";
    EXPECT_EQ(edit5_->text(), kSoap);
    EXPECT_TRUE(dialog_->isVisible());
    expectNoSurprises();
}

TEST_F(DialogPasses, ATableHeldByAnotherSessionShowsAsWaitingWithItsNameAndTime) {
    for (const char* table : {"a_ok", "b_held", "c_ok"}) database_->createTable(table, "MyISAM", 2);
    openDialog();
    auto* line = child<QLabel>(*dialog_, "pgText");
    HeldTable held(database_->name(), "b_held");
    QString seen;
    QStringList shown;
    // Nothing happens on the first wait. Each tick notes every distinct text of the pgText label
    // for the failure message. Once the label shows the lock wait under 10 s, which the pattern
    // (00:0 matches, the tick keeps that text and frees the table.
    StatementWatch watch(held, [] {}, [&] {
        if (!shown.contains(line->text())) shown << line->text();
        if (line->isVisible() && line->text().contains(QStringLiteral("kilidi bekleniyor (00:0"))) {
            seen = line->text();
            held.release();
        }
    });
    answer(QMessageBox::Yes);
    answer(QMessageBox::Ok);
    click("fixButton");

    ASSERT_TRUE(watch.sawWait());
    // Only the part before the time is compared: position 2 of 3, the table's name and the
    // lock-wait words.
    EXPECT_EQ(seen.left(seen.indexOf(u'(')), QStringLiteral("2 / 3  b_held: başka bir oturumun kilidi bekleniyor "))
        << "seen: " << shown.join(u'|').toStdString();
    EXPECT_EQ(answerer_.texts(), (QStringList{"Veritabanı kontrol edilsin mi ?", "Kontrol Başarılı."}));
    EXPECT_EQ(edit5_->text(), QString()) << "the status line keeps its own rules";
    expectNoSurprises();
}

// An OPTIMIZE is never cut short: after "Evet" the window says it is stopping
// for as long as the statement in hand runs.
TEST_F(DialogPasses, AfterEvetToStopTheWindowSaysItIsStoppingUntilTheStatementEnds) {
    for (const char* table : {"a_ok", "b_held", "c_never"}) database_->createTable(table, "MyISAM", 2);
    openDialog();
    auto* line = child<QLabel>(*dialog_, "pgText");
    // The held statement is the OPTIMIZE, matched by its prefix in the process list.
    HeldTable held(database_->name(), "b_held", "OPTIMIZE table");
    bool answeredYes = false;
    int turnsStopping = 0;
    QString stopping;
    StatementWatch watch(
        held, [&] { QTest::keyClick(dialog_.get(), Qt::Key_Escape); },
        [&] {
            // Counts only after Yes to the stop: each turn the label still reads as stopping adds
            // one, and after five the table is freed.
            if (!answeredYes) return;
            if (line->isVisible() && line->text().startsWith(QStringLiteral("durduruluyor"))) {
                stopping = line->text();
                if (++turnsStopping >= 5) held.release();  // still stopping a while later: the statement runs on
            }
        });
    answer(QMessageBox::Yes);
    answerer_.answer(QMessageBox::Yes, [&](QMessageBox& box) {
        EXPECT_EQ(box.text(), kStopQuestion);
        answeredYes = true;
    });
    answer(QMessageBox::Ok);
    click("cxButton2");

    ASSERT_TRUE(watch.sawWait());
    EXPECT_GE(turnsStopping, 5);
    EXPECT_TRUE(stopping.startsWith(QStringLiteral("durduruluyor; şu an: 2 / 3  b_held"))) << stopping.toStdString();
    EXPECT_EQ(answerer_.texts(), (QStringList{"Veritabanı optimize edilsin mi ?", kStopQuestion,
                                              "İşlem durduruldu.\n2 / 3 tablo işlendi."}));
    expectNoSurprises();
}

// A data folder opened through "mysqld-5": its database with Turkish letters
// is offered by name, a pass on it works, and once the pass is over the folder
// is free for the shop's own server while the dialog stays open.
TEST(DialogOnADataFolder, ListsDatabasesByNameAndReleasesTheFolderAfterAPass) {
    const std::string database = "dükkan_şube";
    DataFolder folder;
    {
        FolderServer server(folder.path());
        server.exec("CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
        server.exec("CREATE TABLE `" + database + "`.siparisler (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM");
        server.exec("INSERT INTO `" + database + "`.siparisler VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    }
    // On disk the database's folder carries a name in the server's file-name encoding; the dialog
    // must list the database name and never the folder's.
    ASSERT_TRUE(std::filesystem::is_directory(folder.path() / "d@1okkan_@4gube"));
    // The row count is corrupted directly in the .MYI file, with no server running.
    corruptRowCount(folder.path() / "d@1okkan_@4gube" / "siparisler.MYI");

    SettingsFolder settings;
    const std::filesystem::path backups = settings.root() / "Yedek";
    // DB_NAME names another database; the test selects its own in the list.
    settings.write({{"DB_TYPE", "mysqld-5"}, {"DB_YOLU", folder.path().string()}, {"DB_NAME", "mysql"},
                    {"VT_NETWORK_TYPE", "0"}, {"YEDEK_YOLU", backups.string()}});
    auto dialog = showDialog(settings.context());
    auto* names = child<QComboBox>(*dialog, "cxComboBox1");
    const int index = names->findText(QString::fromStdString(database));
    ASSERT_GE(index, 0);
    EXPECT_EQ(names->findText(QStringLiteral("d@1okkan_@4gube")), -1);
    names->setCurrentIndex(index);

    ModalAnswerer answerer;
    QString closing;
    answerer.answer(QMessageBox::Yes);
    answerer.answer(QMessageBox::Ok, [&](QMessageBox& box) {
        closing = box.text();
        // Released before the closing message: the shop's server could start while it is read.
        EXPECT_NO_THROW(db::ensureNoServerHolds(folder.path()));
        EXPECT_EQ(serverProcessesOn(folder.path()), std::vector<pid_t>{});
    });
    QTest::mouseClick(child<QAbstractButton>(*dialog, "fixButton"), Qt::LeftButton);

    EXPECT_TRUE(closing.contains(QStringLiteral("\nOnarılan tablolar: siparisler")) &&
                closing.contains(QStringLiteral("\nÖzgün dosyaların kopyası: ")))
        << closing.toStdString();
    // The copy's folder carries the database's own name, and the box says how to put it back.
    EXPECT_TRUE(closing.contains(QStringLiteral("/dükkan_şube ("))) << closing.toStdString();
    EXPECT_TRUE(closing.contains(QStringLiteral("\nKopyayı geri koymak için: zrktamir-cli restore ")))
        << closing.toStdString();
    EXPECT_TRUE(answerer.unexpected().isEmpty()) << answerer.unexpected().join(u'\n').toStdString();
    ASSERT_TRUE(dialog->isVisible());
    // A new server on the folder, started while the dialog is still open, reads all three rows.
    FolderServer shops(folder.path());
    EXPECT_EQ(shops.rows("SELECT COUNT(*) FROM `" + database + "`.siparisler"), (Rows{{"3"}}));
}

}  // namespace
}  // namespace zrk::test
