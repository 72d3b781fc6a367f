#include "dialog/veri_baglanti.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "dialog/off_window_thread.h"
#include "dialog/pass_details.h"
#include "dialog/progress_text.h"
#include "dialog/statement_probe.h"
#include "maintenance/passes.h"
#include "maintenance/server_file_names.h"
#include "maintenance/table_backup.h"
#include "settings/settings.h"
#include "settings/str_to_int.h"

namespace zrk::gui {
namespace {

const QString kStopQuestion = QStringLiteral("İşlem durdurulsun mu?");
// How often appended table names are drawn into the status line.
constexpr int kStatusLineRedrawMs = 100;
// How often the progress bar's line counts the table's time up.
constexpr int kProgressTickMs = 500;
// How long a statement runs before the server is asked whether it waits for a lock.
constexpr std::chrono::seconds kAskAfter{1};

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }
std::string toUtf8(const QString& text) { return text.toStdString(); }

// The connection error puts a carriage return between its two lines; Qt breaks lines on "\n".
QString messageText(const std::string& text) {
    QString shown = fromUtf8(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return shown;
}

// Keys by which the operator starts changing a line editor's text.
bool startsEditing(const QKeyEvent& key) {
    static const QKeySequence::StandardKey editing[] = {
        QKeySequence::Paste,           QKeySequence::Cut,           QKeySequence::Undo,
        QKeySequence::Redo,            QKeySequence::Delete,        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
    };
    for (const auto standard : editing)
        if (key.matches(standard)) return true;
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete) return true;
    if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString text = key.text();
    return !text.isEmpty() && text.front().isPrint();
}

// "localhost:3307" is judged as "localhost".
QString hostPartOf(const QString& text) {
    static const QRegularExpression withPort(QStringLiteral("^(.*):[0-9]+$"));
    const QRegularExpressionMatch match = withPort.match(text);
    return match.hasMatch() ? match.captured(1) : text;
}

// Tab enters the network group at its checked item (the first when none is), as on the platform.
void makeCheckedItemTheTabStop(const QButtonGroup& items) {
    const QAbstractButton* stop = items.checkedButton() != nullptr ? items.checkedButton() : items.button(0);
    for (QAbstractButton* item : items.buttons()) item->setFocusPolicy(item == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace

void ListSubdirectories(QStringList& list, const QString& folder) {
    list.clear();
    // DB_YOLU written the Windows way ends in a backslash: here too it only closes the folder.
    QString path = folder;
    if (path.endsWith(u'\\')) path.chop(1);
    if (path.isEmpty()) return;
    const QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.')) continue;
        const std::optional<std::string> database = decodeServerFileName(name.toStdString());
        list.append(database ? QString::fromStdString(*database) : name);
    }
    // In the order an operator looks names up: alphabetical, Turkish letters in their places.
    QCollator collator{QLocale(QLocale::Turkish, QLocale::Turkey)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(list.begin(), list.end(), collator);
}

TVeriBaglantiFormu::TVeriBaglantiFormu(ProgramContext context, QWidget* parent)
    : QDialog(parent),
      context_(std::move(context)),
      allowFixDb_(findCmdLineSwitch(context_.arguments, QStringLiteral("allowfixdb"), context_.locale)),
      ZQuery1(ZConnection1, "ZQuery1") {
    buildControls();
    statusFlush_ = new QTimer(this);
    statusFlush_->setSingleShot(true);
    statusFlush_->setInterval(kStatusLineRedrawMs);
    connect(statusFlush_, &QTimer::timeout, this, [this] { flushStatusLine(); });
    progressTick_ = new QTimer(this);
    progressTick_->setInterval(kProgressTickMs);
    connect(progressTick_, &QTimer::timeout, this, [this] { refreshProgressText(); });

    edit2->installEventFilter(this);
    connect(edit2, &QLineEdit::textEdited, this, [this] {
        hostUserEdit_ = true;
        if (!hostChangeAccepted_ && !hostEditingNotified_) Edit2Editing();
        hostChangeAccepted_ = true;
    });
    connect(edit2, &QLineEdit::textChanged, this, [this] {
        if (!hostUserEdit_) resetHostVisit();  // the value was set, not typed
        hostUserEdit_ = false;
    });
    connect(edit5, &QLineEdit::textEdited, this, [this] { soap_ = edit5->text(); });
    connect(networkItems, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) networkTypeChosen_ = true;
    });
    connect(cxButton1, &QToolButton::clicked, this, [this] { cxButton1Click(); });
    connect(fixButton, &QPushButton::clicked, this, [this] { fixButtonClick(); });
    connect(cxButton2, &QPushButton::clicked, this, [this] { cxButton2Click(); });
    connect(cxButton3, &QPushButton::clicked, this, [this] {
        if (!busy_) runHandler(this, context_.applicationTitle, [this] { cxButton3Click(); });
    });
}

TVeriBaglantiFormu::~TVeriBaglantiFormu() { FormDestroy(); }

// The connection closes here; the settings file, query and controls go with the members.
void TVeriBaglantiFormu::FormDestroy() {
    try {
        ZQuery1.close();
        ZConnection1.setConnected(false);
    } catch (...) {
        // Closing a connection that is already gone has nothing left to report.
    }
}

void TVeriBaglantiFormu::setVisible(bool visible) {
    if (visible && !isVisible()) {
        if (QScreen* display = screen()) move(display->availableGeometry().center() - rect().center());
        // The show handler runs, and may report its error, before the window appears.
        runHandler(this, context_.applicationTitle, [this] { FormShow(); });
    }
    QDialog::setVisible(visible);
}

void TVeriBaglantiFormu::FormShow() {
    // Hidden alone, Qt 6.4 still lets Ctrl+Tab, the arrow keys and the wheel select the page.
    cxPageControl1->setTabVisible(cxPageControl1->indexOf(cxTabSheet1), false);
    cxPageControl1->setTabEnabled(cxPageControl1->indexOf(cxTabSheet1), false);
    iniFile_.emplace(context_.settingsFile);
    // An operator without access to the file would otherwise work on the defaults unawares.
    if (const auto problem = settings::settingsFileProblem(iniFile_->path()))
        showMessageBox(this, context_.applicationTitle,
                       "Ayar dosyası okunamadı: " + fromUtf8(iniFile_->path().string()) + "\n" + fromUtf8(*problem) +
                           "\nAlanlarda varsayılan değerler var.");

    const settings::Settings values = settings::loadSettings(*iniFile_);
    backupFolder_ = settings::backupFolder(*iniFile_);
    retentionDays_ = settings::backupRetentionDays(*iniFile_);
    edit4->setText(fromUtf8(values.password));
    edit3->setText(fromUtf8(values.username));
    edit2->setText(fromUtf8(values.dbServer));
    cxComboBox1->setEditText(fromUtf8(values.dbName));
    edit5->setText(fromUtf8(values.soap));
    soap_ = edit5->text();
    dataFolder_ = fromUtf8(values.dbYolu);
    autologincheck->setChecked(values.autoLogin);
    autologinuseredit->setText(fromUtf8(values.autoLoginUser));
    autologinpasswordedit->setText(fromUtf8(values.autoLoginPassword));
    int protocolIndex = -1;
    for (int i = 0; i < typeedit->count() && protocolIndex < 0; ++i) {
        if (sameTextIgnoringCase(typeedit->itemText(i), fromUtf8(values.dbType), context_.locale)) protocolIndex = i;
    }
    typeedit->setCurrentIndex(protocolIndex);
    if (protocolIndex < 0) typeedit->setEditText(QString());
    useprovidercheck->setChecked(values.exProvider);

    const int networkType = settings::StrToInt(values.vtNetworkType);  // may fail: the rest is skipped
    if (QAbstractButton* item = networkItems->button(networkType)) {
        item->setChecked(true);
        storedNetworkType_.reset();
    } else {
        networkItems->setExclusive(false);
        for (QAbstractButton* any : networkItems->buttons()) any->setChecked(false);
        networkItems->setExclusive(true);
        storedNetworkType_ = networkType;
    }
    networkTypeChosen_ = false;
    makeCheckedItemTheTabStop(*networkItems);

    if (allowFixDb_) fixButton->setVisible(true);

    QStringList databases;
    ListSubdirectories(databases, dataFolder_);
    const QString typedName = cxComboBox1->currentText();
    cxComboBox1->clear();
    cxComboBox1->addItems(databases);
    cxComboBox1->setCurrentIndex(cxComboBox1->findText(typedName));
    cxComboBox1->setEditText(typedName);
}

bool TVeriBaglantiFormu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit2) {
        if (event->type() == QEvent::FocusIn &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            resetHostVisit();
        } else if (event->type() == QEvent::KeyPress && !hostChangeAccepted_ &&
                   startsEditing(*static_cast<QKeyEvent*>(event))) {
            hostEditingNotified_ = true;
            Edit2Editing();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TVeriBaglantiFormu::resetHostVisit() {
    hostBeforeChange_ = edit2->text();
    hostChangeAccepted_ = false;
    hostEditingNotified_ = false;
}

void TVeriBaglantiFormu::Edit2Editing() {
    const QString host = hostPartOf(hostBeforeChange_);
    fixButton->setVisible(host == QStringLiteral("127.0.0.1") || host == QStringLiteral("localhost"));
    if (allowFixDb_) fixButton->setVisible(true);
}

void TVeriBaglantiFormu::runAction(bool stoppable, const Action& action) {
    if (busy_) return;  // a test or pass is running: it owns the connection and this window
    busy_ = true;
    stoppable_ = stoppable;
    stop_ = std::make_unique<StopSwitch>();
    edit5->setReadOnly(true);  // keys typed into the status line would be mixed into it
    runHandler(this, context_.applicationTitle, [this, &action] {
        // Whatever ends the action, the operator sees the whole status line and is not offered a stop.
        const auto ended = qScopeGuard([this] {
            flushStatusLine();
            stoppable_ = false;
        });
        CrossThreadOperator op(*this, *this);
        op.beforeClosingMessage([this] { releaseConnection(); });
        StopSwitch& stop = *stop_;
        if (stoppable_) {
            // Its answers reach the window as queued calls, dropped once the dialog is gone.
            probe_ = std::make_unique<StatementProbe>(
                [this] { return ZConnection1.statementState(); },
                [this](std::uint64_t table, const std::string& state) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, table, waiting = waitsForLock(state)] {
                            if (table != inHand_.serial || inHand_.name.empty()) return;
                            inHand_.waitingForLock = waiting;
                            refreshProgressText();
                        },
                        Qt::QueuedConnection);
                });
        }
        const auto probeEnds = qScopeGuard([this] { probe_.reset(); });
        runOffWindowThread([&op, &stop, &action] { action(op, stop); });
    });
    if (stopRequester_.joinable()) stopRequester_.join();
    stop_.reset();
    passRunning_ = false;
    stopping_ = false;  // a stop asked for during a connection attempt never reached a progress bar
    edit5->setReadOnly(false);
    waitCursor_.reset();
    busy_ = false;
}

// During a pass, and while a connection attempt waits (the test's or a pass's own).
void TVeriBaglantiFormu::offerToStop() {
    if (!stoppable_ || stopQuestionOpen_ || stopRequester_.joinable()) return;
    stopQuestionOpen_ = true;
    const bool stop = askConfirmation(this, kStopQuestion, DefaultAnswer::No);
    stopQuestionOpen_ = false;
    if (!stop || !stoppable_ || stopRequester_.joinable()) return;
    stopping_ = true;
    refreshProgressText();
    stopRequester_ = std::thread([switch_ = stop_.get()] { switch_->request(); });
}

// The actions run on their own thread: they reach the connection, the query
// and this window (through `op`) only.
void TVeriBaglantiFormu::cxButton1Click() {
    runAction(true, [this](Operator& op, StopSwitch& stop) { testConnection(ZConnection1, op, &stop); });
}

void TVeriBaglantiFormu::fixButtonClick() {
    runAction(true, [this](Operator& op, StopSwitch& stop) {
        checkAndRepairDatabase(
            [&](Operation operation) {
                // Every pass keeps its copies in a folder of its own, named by when it
                // started and marked as ours; ours older than the retention period go first.
                const auto started = std::chrono::system_clock::now();
                oldCopies_ = removeOldCopies(backupFolder_, retentionDays_, started, passTimestamp(started));
                FolderBackup backup(backupFolder_, settings::dataFolderOverride(toUtf8(dataFolder_)), started);
                MarkedBackup marked(backup, started);
                PassOptions options;
                options.backup = &marked;
                return runReleasingPass(operation, op, options, stop);
            },
            op);
    });
}

void TVeriBaglantiFormu::cxButton2Click() {
    runAction(true, [this](Operator& op, StopSwitch& stop) {
        oldCopies_ = {};
        optimizeAndAnalyzeDatabase([&](Operation operation) { return runReleasingPass(operation, op, {}, stop); },
                                   op);
    });
}

PassReport TVeriBaglantiFormu::runReleasingPass(Operation operation, Operator& op, const PassOptions& options,
                                                StopSwitch& stop) {
    try {
        return runPass(operation, ZConnection1, ZQuery1, op, options, &stop);
    } catch (const std::exception& error) {
        releaseConnection();
        // A pass that never listed a table did nothing worth a line in the log.
        if (const auto* failure = dynamic_cast<const PassFailure*>(&error)) logPass(failure->partial, error.what());
        throw;
    }
}

// On the action's thread: the connection and query are its own while it runs.
void TVeriBaglantiFormu::releaseConnection() {
    try {
        ZQuery1.close();
        ZConnection1.setConnected(false);
    } catch (...) {
        // A connection already gone has nothing left to release.
    }
}

void TVeriBaglantiFormu::logPass(const PassReport& report, const std::string& error, std::string* failure) const {
    try {
        appendPassLog(backupFolder_, std::chrono::system_clock::now(), passLogEntry(report, error));
    } catch (const std::exception& problem) {
        if (failure != nullptr) *failure = problem.what();
    }
}

int TVeriBaglantiFormu::networkTypeToSave() const {
    if (storedNetworkType_ && !networkTypeChosen_) return *storedNetworkType_;
    return networkItems->checkedId();
}

void TVeriBaglantiFormu::cxButton3Click() {
    if (!iniFile_) iniFile_.emplace(context_.settingsFile);
    settings::Settings values;
    values.password = toUtf8(edit4->text());
    values.dbServer = toUtf8(edit2->text());
    values.username = toUtf8(edit3->text());
    values.dbName = toUtf8(cxComboBox1->currentText());
    values.soap = toUtf8(soap_);
    values.dbType = toUtf8(typeedit->currentText());  // a name outside the list is kept as typed
    values.autoLogin = autologincheck->isChecked();
    values.autoLoginUser = toUtf8(autologinuseredit->text());
    values.autoLoginPassword = toUtf8(autologinpasswordedit->text());
    values.exProvider = useprovidercheck->isChecked();
    values.vtNetworkType = std::to_string(networkTypeToSave());
    settings::saveSettings(*iniFile_, values);
    accept();
}

void TVeriBaglantiFormu::closeEvent(QCloseEvent* event) { FormClose(event); }

// The close box ends here (OK closes through accept()); the main window destroys the dialog afterwards.
// Refused while an action runs, since the action still uses this window; during a pass it offers to stop it.
void TVeriBaglantiFormu::FormClose(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        offerToStop();
        return;
    }
    QDialog::closeEvent(event);
}

void TVeriBaglantiFormu::keyPressEvent(QKeyEvent* event) {
    // The dialog has no cancel button: Escape does not close it; during a pass it offers to stop it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (busy_) offerToStop();
        return;
    }
    // Enter presses the button that has the focus; in a field it presses nothing.
    if (isPlainEnter(*event)) {
        QWidget* focused = focusWidget();
        if (qobject_cast<QPushButton*>(focused) != nullptr || qobject_cast<QToolButton*>(focused) != nullptr) {
            static_cast<QAbstractButton*>(focused)->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

ConnectionSettings TVeriBaglantiFormu::connectionSettings() const {
    ConnectionSettings settings;
    settings.protocol = toUtf8(typeedit->currentText());
    settings.host = toUtf8(edit2->text());
    settings.database = toUtf8(cxComboBox1->currentText());
    settings.user = toUtf8(edit3->text());
    settings.password = toUtf8(edit4->text());
    settings.dataDir = zrk::settings::dataFolderOverride(toUtf8(dataFolder_)).value_or("");  // never the Windows default
    return settings;
}

void TVeriBaglantiFormu::showProgress() {
    passRunning_ = true;
    inHand_ = InHand{};
    lockWaits_.clear();
    pgText->clear();
    refreshProgressText();
    progressTick_->start();
    pg->show();
}

void TVeriBaglantiFormu::hideProgress() {
    passRunning_ = false;
    progressTick_->stop();
    if (probe_) probe_->rest();
    flushStatusLine();
    pg->hide();
    stopping_ = false;
}

void TVeriBaglantiFormu::tableStarted(std::size_t index, std::size_t count, const std::string& table) {
    inHand_.name = table;
    inHand_.position = static_cast<int>(index + 1);
    inHand_.count = static_cast<int>(count);
    inHand_.since = std::chrono::steady_clock::now();
    inHand_.waitingForLock = false;
    ++inHand_.serial;
    if (probe_) probe_->rest();
    refreshProgressText();
}

void TVeriBaglantiFormu::tableFinished(const TableReport& report) {
    const auto waited = std::chrono::steady_clock::now() - inHand_.since;
    if (metLock(report)) lockWaits_[report.name] = std::chrono::round<std::chrono::seconds>(waited).count();
    inHand_.name.clear();
    inHand_.waitingForLock = false;
    if (probe_) probe_->rest();
}

void TVeriBaglantiFormu::refreshProgressText() {
    if (!passRunning_) return;
    TableInHand shown;
    shown.position = inHand_.position;
    shown.count = inHand_.count;
    shown.name = inHand_.name;
    shown.waitingForLock = inHand_.waitingForLock;
    if (!inHand_.name.empty()) {
        shown.onTable = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inHand_.since);
        // A statement that takes a while may be waiting for another session.
        if (probe_ && shown.onTable >= kAskAfter) probe_->watch(inHand_.serial);
    }
    pgText->setText(fromUtf8(progressText(shown, stopping_)));
}

void TVeriBaglantiFormu::setProgressMaximum(int maximum) { pg->setMaximum(maximum); }
void TVeriBaglantiFormu::setProgressPosition(int position) { pg->setValue(position); }

std::string TVeriBaglantiFormu::statusLine() const {
    flushStatusLine();
    return toUtf8(edit5->text());
}

void TVeriBaglantiFormu::setStatusLine(const std::string& text) {
    pendingStatus_.clear();
    edit5->setText(fromUtf8(text));
}

void TVeriBaglantiFormu::appendToStatusLine(const std::string& entry) {
    pendingStatus_ += fromUtf8(entry);
    if (!statusFlush_->isActive()) statusFlush_->start();
}

// setText leaves the cursor at the end: the operator sees the latest names.
void TVeriBaglantiFormu::flushStatusLine() const {
    if (pendingStatus_.isEmpty()) return;
    edit5->setText(edit5->text() + pendingStatus_);
    pendingStatus_.clear();
}

void TVeriBaglantiFormu::showMessage(const std::string& text) {
    flushStatusLine();
    showMessageBox(this, context_.applicationTitle, messageText(text));
}

void TVeriBaglantiFormu::showCompletion(const PassReport& report) {
    flushStatusLine();
    PassNotes notes;
    notes.lockWaitSeconds = lockWaits_;
    for (const std::string& folder : copyFolders(report)) notes.copies.push_back({folder, folderSize(folder)});
    notes.removedCopies = oldCopies_.removed;
    notes.removalErrors = oldCopies_.errors;
    for (const std::string& folder : copiesToKeep(report)) {
        try {
            keepPassFolder(folder);
        } catch (const std::exception& error) {
            notes.otherNotes.push_back(std::string("Kopya kalıcı olarak işaretlenemedi: ") + error.what());
        }
    }
    logPass(report, {}, &notes.logError);
    // Damage left, or rows dropped or maybe dropped: the platform's warning, and what to do next.
    showMessageBox(this, context_.applicationTitle, messageText(closingMessage(report, notes)),
                   fromUtf8(passDetails(report)), needsWarning(report) ? BoxIcon::Warning : BoxIcon::None);
}

bool TVeriBaglantiFormu::confirm(const std::string& question) {
    flushStatusLine();
    return askConfirmation(this, fromUtf8(question));
}

// Hayır is the default: without the copy, rows a repair drops are gone for good.
bool TVeriBaglantiFormu::repairWithoutCopy(const std::string& table, const std::string& reason) {
    flushStatusLine();
    const QString question =
        QStringLiteral("\"%1\" tablosunun dosyalarının kopyası alınamadı:\n%2\n\n"
                       "Tablo kopyası alınmadan onarılsın mı? Onarım satır silerse geri getirilemez.")
            .arg(fromUtf8(table), messageText(reason));
    return askConfirmation(this, question, DefaultAnswer::No);
}

void TVeriBaglantiFormu::setWaitCursor(bool waiting) {
    if (waiting && !waitCursor_) waitCursor_ = std::make_unique<WaitCursor>();
    if (!waiting) waitCursor_.reset();
}

void TVeriBaglantiFormu::processEvents() { QCoreApplication::processEvents(); }

}  // namespace zrk::gui
