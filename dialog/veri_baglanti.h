#pragma once
// "Bağlantı Ve Tamir Ayarları": the connection and repair settings dialog.
// Loads the settings file into its fields when shown, lists the data folder's
// databases, runs the connection test and the maintenance passes from its
// buttons, and saves the fields on OK. Every control carries its own name as
// objectName.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "db/database_connection.h"
#include "dialog/backup_keeping.h"
#include "dialog/platform.h"
#include "dialog/program_context.h"
#include "maintenance/operator.h"
#include "maintenance/stop_switch.h"
#include "settings/ini_file.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace zrk {
struct PassOptions;
}

namespace zrk::gui {

class CrossThreadOperator;
class StatementProbe;

// The names of the sub-folders of `folder`, in the order the system returns
// them, without names beginning with '.'; hidden entries are not returned.
// A name in the server's file-name encoding is listed as the database name it
// stands for ("d@1okkan" as "dükkan").
void ListSubdirectories(QStringList& list, const QString& folder);

class TVeriBaglantiFormu final : public QDialog, public Operator {
    Q_OBJECT

public:
    explicit TVeriBaglantiFormu(ProgramContext context, QWidget* parent = nullptr);
    ~TVeriBaglantiFormu() override;

    // Operator: what the connection test and the passes use, called on the
    // window's thread (the actions themselves run on another; see runAction).
    ConnectionSettings connectionSettings() const override;
    void showProgress() override;
    void hideProgress() override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    std::string statusLine() const override;
    void setStatusLine(const std::string& text) override;
    void appendToStatusLine(const std::string& entry) override;
    void showMessage(const std::string& text) override;
    void showCompletion(const PassReport& report) override;
    bool confirm(const std::string& question) override;
    bool repairWithoutCopy(const std::string& table, const std::string& reason) override;
    void setWaitCursor(bool waiting) override;
    void processEvents() override;
    void tableStarted(std::size_t index, std::size_t count, const std::string& table) override;
    void tableFinished(const TableReport& report) override;

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void buildConnectionPage(QWidget* page);
    void buildSignInPage(QWidget* page);
    void buildButtonPanel();
    void arrangeTabOrder();

    void FormShow();
    void Edit2Editing();
    void cxButton1Click();
    void fixButtonClick();
    void cxButton2Click();
    void cxButton3Click();
    void FormClose(QCloseEvent* event);
    void FormDestroy();

    // Runs a button's database action off the window's thread, the window
    // answering for it as its Operator; refused while another action runs.
    using Action = std::function<void(Operator& op, StopSwitch& stop)>;
    void runAction(bool stoppable, const Action& action);
    // One pass on the dialog's connection, which closes when the pass ends
    // (before its closing message), so that a data folder opened through our
    // private server is free again. A pass that fails still goes to the log.
    PassReport runReleasingPass(Operation operation, Operator& op, const PassOptions& options, StopSwitch& stop);
    void releaseConnection();
    void logPass(const PassReport& report, const std::string& error, std::string* failure = nullptr) const;
    void refreshProgressText();
    // Escape or the close box during a pass: asks, and stops after the running statement.
    void offerToStop();
    void flushStatusLine() const;
    void resetHostVisit();
    int networkTypeToSave() const;

    ProgramContext context_;
    bool allowFixDb_ = false;

    // Owned for the dialog's life; closed and released with it. While an
    // action runs, only its thread touches them.
    std::optional<settings::IniFile> iniFile_;
    db::DatabaseConnection ZConnection1;
    db::DatabaseQuery ZQuery1;
    QString dataFolder_;  // DB_YOLU as last read
    std::filesystem::path backupFolder_ = "Yedek";  // YEDEK_YOLU as last read
    int retentionDays_ = 30;                         // YEDEK_SAKLAMA_GUN as last read
    // The old copies the running check pass removed at its start (written by
    // the action before the pass, read by the closing message).
    OldCopies oldCopies_;

    // An action (test or pass) is running: buttons and closing are refused.
    bool busy_ = false;
    std::unique_ptr<WaitCursor> waitCursor_;
    // The running pass's stop request, and the thread that makes it (cutting
    // a statement short takes a round trip to the server).
    std::unique_ptr<StopSwitch> stop_;
    bool stoppable_ = false;
    bool passRunning_ = false;  // between showing and hiding the progress bar
    bool stopQuestionOpen_ = false;
    bool stopping_ = false;  // "Evet" to stop: the statement in hand is let end
    std::thread stopRequester_;

    // The table in hand, as the progress bar's line shows it.
    struct InHand {
        std::string name;  // empty between tables
        int position = 0;
        int count = 0;
        std::chrono::steady_clock::time_point since{};
        bool waitingForLock = false;
        std::uint64_t serial = 0;  // which table a late answer of the probe is about
    } inHand_;
    std::map<std::string, long long> lockWaits_;  // seconds waited, per table that met a lock
    QTimer* progressTick_ = nullptr;
    std::unique_ptr<StatementProbe> probe_;  // while a pass runs

    // Host rule: judged on the text as it stood before the first change of a visit.
    QString hostBeforeChange_;
    bool hostChangeAccepted_ = false;
    bool hostEditingNotified_ = false;
    bool hostUserEdit_ = false;

    // A VT_NETWORK_TYPE outside the three items, written back unless the operator picks one.
    std::optional<int> storedNetworkType_;
    bool networkTypeChosen_ = false;

    // The status line shares edit5 with SOAP: what OK saves is the text as
    // loaded or as the operator last changed it by hand.
    QString soap_;
    // Names appended to the status line since it was last drawn: laying out
    // a line of thousands of names once per name would cost more than the pass.
    mutable QString pendingStatus_;
    QTimer* statusFlush_ = nullptr;

    // The controls; each also carries its name as objectName.
    QTabWidget* cxPageControl1 = nullptr;
    QWidget* cxTabSheet2 = nullptr;
    QWidget* cxTabSheet1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edit2 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* cxComboBox1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edit3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* edit4 = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* typeedit = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* edit5 = nullptr;
    QCheckBox* useprovidercheck = nullptr;
    QToolButton* cxButton1 = nullptr;
    QLabel* cxImage1 = nullptr;
    QGroupBox* cxRadioGroup1 = nullptr;
    QButtonGroup* networkItems = nullptr;
    QCheckBox* autologincheck = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* autologinuseredit = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* autologinpasswordedit = nullptr;
    QLabel* cxImage2 = nullptr;
    QProgressBar* pg = nullptr;
    QLabel* pgText = nullptr;  // the line on the progress bar: the table in hand and its time
    QGroupBox* cxGroupBox1 = nullptr;
    QPushButton* fixButton = nullptr;
    QPushButton* cxButton3 = nullptr;
    QPushButton* cxButton2 = nullptr;
};

}  // namespace zrk::gui
