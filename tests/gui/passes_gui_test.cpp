// The dialog's database buttons against the tests' real MariaDB server.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "tests/gui/harness.h"
#include "tests/gui/modal_answerer.h"
#include "tests/support/test_server.h"

namespace zrk::test {
namespace {

const QString kSoap = QStringLiteral("http://ambar.example/soap");

struct ProgressSnapshot {
    bool visible = false;
    int maximum = -1;
    int value = -1;
    QString statusLine;
};

class DialogPasses : public ::testing::Test {
protected:
    void SetUp() override {
        ZRK_REQUIRE_SERVER();
        database_ = std::make_unique<ScratchDatabase>("zrkgui");
        server_ = testServer();
    }

    void openDialog(const std::string& password = {}) {
        folder_.write({{"DB_SERVER", server_->hostWithPort()}, {"USERNAME", server_->user},
                       {"PASSWORD", password.empty() ? server_->password : password},
                       {"DB_NAME", database_->name()}, {"DB_TYPE", "mysql-5"}, {"SOAP", kSoap.toStdString()},
                       {"DB_YOLU", server_->dataDir.string()}, {"VT_NETWORK_TYPE", "0"}});
        dialog_ = showDialog(folder_.context());
        pg_ = child<QProgressBar>(*dialog_, "pg");
        edit5_ = child<QLineEdit>(*dialog_, "edit5");
    }

    // Answers a box and notes how the progress bar and status line stood while it was up.
    ModalAnswerer& answer(QMessageBox::StandardButton button) {
        return answerer_.answer(button, [this](QMessageBox&) {
            snapshots_.push_back({pg_->isVisible(), pg_->maximum(), pg_->value(), edit5_->text()});
        });
    }

    void click(const char* button) { QTest::mouseClick(child<QAbstractButton>(*dialog_, button), Qt::LeftButton); }

    void pressOk() {
        click("cxButton3");
        EXPECT_FALSE(dialog_->isVisible());
    }

    void expectNoSurprises() {
        EXPECT_TRUE(answerer_.allAnswered());
        EXPECT_TRUE(answerer_.unexpected().isEmpty()) << answerer_.unexpected().join(u'\n').toStdString();
    }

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
    EXPECT_GE(names->findText(QString::fromStdString(database_->name())), 0);
    EXPECT_EQ(names->currentText(), QString::fromStdString(database_->name()));
}

TEST_F(DialogPasses, CheckRepairsTheDamagedTableOnly) {
    database_->createTable("a_ok", "MyISAM", 5);
    database_->createTable("b_damaged", "MyISAM", 5);
    database_->createTable("c_ok", "MyISAM", 5);
    database_->corruptRowCount("b_damaged", "MyISAM");
    ASSERT_FALSE(database_->checkIsOk("b_damaged"));
    openDialog();

    answer(QMessageBox::Yes);
    answer(QMessageBox::Ok);
    click("fixButton");

    EXPECT_EQ(answerer_.texts(), (QStringList{"Veritabanı kontrol edilsin mi ?", "Kontrol Başarılı."}));
    ASSERT_EQ(snapshots_.size(), 2u);
    EXPECT_FALSE(snapshots_[0].visible) << "the bar appears only once the pass runs";
    EXPECT_EQ(snapshots_[0].statusLine, kSoap);
    EXPECT_FALSE(snapshots_[1].visible) << "the bar is hidden before the completion message";
    EXPECT_EQ(snapshots_[1].maximum, 3);
    EXPECT_EQ(snapshots_[1].value, 3);
    EXPECT_EQ(edit5_->text(), QStringLiteral(" - b_damaged"));
    EXPECT_TRUE(database_->checkIsOk("b_damaged"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    expectNoSurprises();

    pressOk();
    EXPECT_EQ(folder_.read("SOAP"), kSoap.toStdString()) << "the status line must not replace the SOAP address";
}

TEST_F(DialogPasses, DecliningTheCheckTouchesNothing) {
    database_->createTable("b_damaged", "MyISAM", 5);
    database_->corruptRowCount("b_damaged", "MyISAM");
    openDialog();
    answerer_.pressKey(Qt::Key_Escape);
    click("fixButton");
    EXPECT_EQ(answerer_.texts(), QStringList{"Veritabanı kontrol edilsin mi ?"});
    EXPECT_EQ(edit5_->text(), kSoap);
    EXPECT_FALSE(database_->checkIsOk("b_damaged"));
    expectNoSurprises();
}

TEST_F(DialogPasses, OptimizeThenAnalyzeNamesEveryTableAndNeverCountsAViewAsFailed) {
    database_->createTable("t1", "MyISAM", 5);
    database_->createTable("t2", "Aria", 5);
    database_->createTable("t3", "MyISAM", 5);
    database_->exec("CREATE VIEW v AS SELECT * FROM t3");
    database_->exec("DROP TABLE t3");
    openDialog();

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
    for (const SeenBox& box : answerer_.boxes()) {
        if (box.icon != QMessageBox::Question) {
            EXPECT_EQ(box.title, kTitle);
        }
    }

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
    answer(QMessageBox::No);
    click("cxButton2");
    EXPECT_EQ(edit5_->text(), QStringLiteral(" - t1"));
    expectNoSurprises();

    edit5_->setFocus();
    edit5_->selectAll();
    QTest::keyClicks(edit5_, QStringLiteral("http://yeni.example"));
    pressOk();
    EXPECT_EQ(folder_.read("SOAP"), "http://yeni.example");
}

TEST_F(DialogPasses, ButtonsAndClosingAreRefusedWhileAPassRuns) {
    for (int i = 0; i < 3; ++i) database_->createTable("t" + std::to_string(i), "MyISAM", 2);
    openDialog();
    bool closed = true;
    answerer_.then([this, &closed](QWidget* modal) {
        // Queued so that it lands while the pass runs, once the question is answered.
        QTimer::singleShot(0, dialog_.get(), [this, &closed] {
            for (const char* name : {"cxButton3", "cxButton2", "fixButton", "cxButton1"})
                child<QAbstractButton>(*dialog_, name)->click();
            closed = dialog_->close();
        });
        static_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
        return true;
    });
    answer(QMessageBox::Ok);
    click("fixButton");

    EXPECT_FALSE(closed);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(answerer_.texts(), QStringList{"Kontrol Başarılı."});
    expectNoSurprises();
    EXPECT_EQ(folder_.read("DB_SERVER"), server_->hostWithPort());
    // Once the pass is over the buttons work again.
    pressOk();
}

TEST_F(DialogPasses, TheConnectionTestReportsSuccessAndFailure) {
    openDialog();
    answerer_.answer(QMessageBox::Ok);
    click("cxButton1");
    EXPECT_EQ(answerer_.texts(), QStringList{"Bağlantı Başarılı"});
    EXPECT_EQ(answerer_.boxes()[0].title, kTitle);
    EXPECT_EQ(answerer_.boxes()[0].icon, QMessageBox::NoIcon);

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
    child<QComboBox>(*dialog_, "cxComboBox1")->setEditText(QStringLiteral("zrk_no_such_database"));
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

}  // namespace
}  // namespace zrk::test
