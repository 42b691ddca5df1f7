// The main window driven through its menus and controls, with the real libapi32.so
// behind it: start-up, the log, the panel slide, connect, reboot, erase, the partner
// data and the settings dialog, and the general error handler.
#include "main_window_test.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QFile>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWindow>
#include <QTreeWidget>
#include <QtTest>
#include <stdexcept>

#include "app/halvarin_application.h"
#include "history_test.h"
#include "settings/programm_config_form.h"
#include "window_fixture.h"

using app::TForm1;
using headunit::TDialogAnswer;
using headunit::TMessageIcon;
using uitest::TWindowFixture;

namespace {

// The simulated car reports this VIN unless a fault file says otherwise. It shows up in the log
// lines, the labels and the new-VIN question below.
constexpr char Vin[] = "WBAPH71090A123456";
// The partner record expected with the steuern job and in the unit's PARTNER_BLOCK state. Its
// first two fields equal the status_lesen argument. The fields after them are the WorkshopSettings
// name, street, city, country and telephone, with the name repeated later.
const std::string PartnerBlock = "ID;0xD0D5;Auto Service;Main Street 1;Berlin;Germany;030123;;Auto Service;;;";

// Turns string literals into std::vector<std::string>, so they can be compared with == against
// f.calls and f.jobs.
std::vector<std::string> Strings(std::initializer_list<const char*> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

// The workshop record that PartnerBlock and the telephone writes are built from. Tests write it
// with f.WriteSettings before f.Open so the window loads it at start.
settings::TAppSettings WorkshopSettings() {
  settings::TAppSettings record;
  record.SetText(settings::TSettingsText::Name, "Auto Service");
  record.SetText(settings::TSettingsText::Telephone, "030123");
  record.SetText(settings::TSettingsText::Country, "Germany");
  record.SetText(settings::TSettingsText::City, "Berlin");
  record.SetText(settings::TSettingsText::Street, "Main Street 1");
  record.SetText(settings::TSettingsText::AliasName, "4711001");
  return record;
}

// Connects to the car, answering the new-VIN question with Cancel.
void ConnectAndStay(TWindowFixture& f) {
  // The answer must be queued before the trigger because the scripted dialogs use up queued
  // answers in order. The empty queue afterwards proves the new-VIN question was really asked. A
  // failing QVERIFY here returns only from this helper, not from the calling test.
  f.dialogs.answers.push_back(TDialogAnswer::Cancel);
  f.form->ConnecttoHeadUnit1->trigger();
  QVERIFY(f.dialogs.answers.empty());
}

// The runtime calls as "init, job, job x5, end": repeated tries of one job counted.
QString CallSummary(const std::vector<std::string>& calls) {
  // Groups runs of equal neighbouring calls. For example, {"init", "job", "job", "job", "end"}
  // gives "init, job x3, end". Equal calls that are not next to each other stay separate entries.
  QStringList summary;
  for (std::size_t i = 0; i < calls.size();) {
    // `same` moves forward to the first call that differs from calls[i], so same - i is the length
    // of the run.
    std::size_t same = i;
    while (same < calls.size() && calls[same] == calls[i]) ++same;
    const QString name = QString::fromStdString(calls[i]);
    summary << (same - i > 1 ? name + " x" + QString::number(same - i) : name);
    i = same;
  }
  return summary.join(", ");
}

// Whether the widget at the point of the upper area belongs to `panel`.
bool PanelOnTop(TForm1& form, QWidget* panel, QPoint at) {
  // childAt returns the topmost visible child under the point, so among overlapping panels it
  // tells which one covers that spot. `at` is given in Panel1 coordinates.
  QWidget* hit = form.Panel1->childAt(at);
  return hit != nullptr && (hit == panel || panel->isAncestorOf(hit));
}

}  // namespace

// main creates a THalvarinApplication before any qExec, so the static_cast of the core application
// instance holds. init runs before each test function.
void MainWindowTest::init() { application_ = static_cast<app::THalvarinApplication*>(QCoreApplication::instance()); }

void MainWindowTest::logLinesCarryTimeKindAndMessage() {
  TWindowFixture f;
  TForm1& form = f.Open();
  f.clock.now = {9, 5, 7, 42};
  form.AddLog(headunit::LogKind::System, "Start");
  form.AddLog(headunit::LogKind::Process, "Reboot - OK");
  f.clock.now = {23, 59, 59, 999};
  form.AddLog(headunit::LogKind::Error, "Reboot failure.");
  // The byte 0xFC is ü in Windows-1252. The expected text shows that the log turns it into a
  // proper ü rather than keeping a raw byte.
  form.AddLog(headunit::LogKind::System, "Partner M\xFCller");  // Windows-1252
  // Lines are joined by newlines with no trailing one. Each line is time, the kind in brackets,
  // then the message.
  QCOMPARE(form.LogMemo->toPlainText(), QString::fromUtf8("09.05.07.042 - [System] - Start\n"
                                                          "09.05.07.042 - [Process] - Reboot - OK\n"
                                                          "23.59.59.999 - [Error] - Reboot failure.\n"
                                                          "23.59.59.999 - [System] - Partner Müller"));
}

// Error lines stand out in red; the others keep the text colour.
void MainWindowTest::errorLinesAreRed() {
  TWindowFixture f;
  TForm1& form = f.Open();
  form.AddLog(headunit::LogKind::System, "Start");
  form.AddLog(headunit::LogKind::Error, "Reboot failure.");
  form.AddLog(headunit::LogKind::Process, "Reboot - OK");
  QList<bool> red;
  // Each log line is one text block. A block counts as red only if it has text and every
  // fragment's foreground is exactly Qt::red, so an empty block reads as not red.
  for (QTextBlock block = form.LogMemo->document()->begin(); block.isValid(); block = block.next()) {
    bool allRed = !block.text().isEmpty();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
      allRed = allRed && it.fragment().charFormat().foreground().color() == QColor(Qt::red);
    red << allRed;
  }
  QCOMPARE(red, (QList<bool>{false, true, false}));
}

// The splitter's handle dragged up makes the log taller, up to its 150 pixels.
void MainWindowTest::splitterMakesTheLogTaller() {
  TWindowFixture f;
  TForm1& form = f.Open();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // The log panel starts at its minimum height of 60.
  const int before = form.Panel2->height();
  QCOMPARE(before, 60);
  QSplitterHandle* handle = form.Splitter1->handle(1);
  QWindow* window = form.windowHandle();
  const QPoint grip = handle->mapTo(&form, handle->rect().center());
  // The events go to the window handle at a point mapped into the form, as a real drag would. A
  // 40-pixel move is followed by a 200-pixel one, well past the limit.
  QTest::mousePress(window, Qt::LeftButton, {}, grip);
  QTest::mouseMove(window, grip - QPoint(0, 40));
  QTest::mouseMove(window, grip - QPoint(0, 200));
  QTest::mouseRelease(window, Qt::LeftButton, {}, grip - QPoint(0, 200));
  // The log stops at its maximum of 150 however far the handle is dragged. The upper area keeps at
  // least its minimum of 310.
  QCOMPARE(form.Panel2->height(), 150);
  QVERIFY(form.Panel1->height() >= 310);
}

void MainWindowTest::startsWithTheDesignedWindow() {
  TWindowFixture f;
  TForm1& form = f.Open();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // No dialog at start, so the settings file and the database opened without error.
  QVERIFY(f.dialogs.shown.empty());
  QCOMPARE(form.windowTitle(), QString("Halvarin - 0.1.0.3 [Private build]"));
  QCOMPARE(form.size(), QSize(574, 550));
  const QSize vehiclePanel = form.Panel4->size();
  const QSize historyPanel = form.Panel3->size();
  // Resizing is clamped. 300×300 ends at the minimum 512×550, and 900×900 at the maximum 700×750.
  form.resize(300, 300);
  QCOMPARE(form.size(), QSize(512, 550));
  form.resize(900, 900);
  QCOMPARE(form.size(), QSize(700, 750));
  QCoreApplication::processEvents();
  // The vehicle panel grows with the height, the history panel also with the width;
  // the log area keeps within its bounds.
  QCOMPARE(form.Panel4->width(), vehiclePanel.width());
  QVERIFY(form.Panel4->height() > vehiclePanel.height());
  QVERIFY(form.Panel3->width() > historyPanel.width() && form.Panel3->height() > historyPanel.height());
  QVERIFY(form.Panel2->height() >= 60 && form.Panel2->height() <= 150);
  QCOMPARE(form.ProgressBar1->width(), form.Panel1->width());
  form.resize(574, 550);
  QCoreApplication::processEvents();

  QVERIFY(form.ConnecttoHeadUnit1->isEnabled() && form.Exit1->isEnabled() && form.Settings1->isEnabled());
  // Each command that needs a connected unit or a selected history node starts disabled. QVERIFY2
  // names the failing action by its text.
  for (QAction* off : {form.ClearservicehistoryMenu, form.RebootMenu, form.TransfertoHU1->menuAction(),
                       form.Montagemode1->menuAction(), form.Parkingbrake1, form.Constructor1, form.Verifydataset1,
                       form.Repairdatabase1, form.N2, form.N3, form.N4, form.N5->menuAction()})
    QVERIFY2(!off->isEnabled(), qPrintable(off->text()));
  QVERIFY(form.N1->isEnabled());

  QCOMPARE(form.FGNRLbl->text(), QString("..."));
  QCOMPARE(form.MlgLbl->text(), QString("..."));
  QCOMPARE(form.HUTLbl->text(), QString("..."));
  QVERIFY(!form.CBSGroupBox->isEnabled());
  // The VIN combo shows a single space and has no entries, since the fixture's store holds no
  // vehicles.
  QCOMPARE(form.FGListCB->currentText(), QString(" "));
  QCOMPARE(form.FGListCB->count(), 0);
  QCOMPARE(form.TreeView1->indentation(), 19);
  QCOMPARE(form.ProgressBar1->value(), 0);
  QCOMPARE(form.ProgressBar1->height(), 13);
  QCOMPARE(form.ProgressBar1->palette().color(QPalette::Highlight), QColor(0, 0x80, 0));
  QCOMPARE(form.LogMemo->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xAE));
  QVERIFY(form.LogMemo->isReadOnly());
  QCOMPARE(form.Panel2->minimumHeight(), 60);
  QCOMPARE(form.Panel2->maximumHeight(), 150);
  QCOMPARE(form.Panel1->minimumHeight(), 310);
  QCOMPARE(form.Splitter1->handleWidth(), 6);
  // The editor starts in the add state, although it is hidden.
  QVERIFY(form.editorState() == app::EditorState::esAdd);

  // The editor waits under the history panel, neither visible nor usable.
  QCOMPARE(form.Panel4->pos(), QPoint(10, 20));
  QCOMPARE(form.Panel6->geometry(), QRect(230, 20, 210, 331));
  QVERIFY(!form.Panel6->isEnabled());
  // The centre of the editor's geometry is covered by Panel3, which proves the editor lies under
  // the history panel.
  QVERIFY(PanelOnTop(form, form.Panel3, form.Panel6->geometry().center()));
  QVERIFY(PanelOnTop(form, form.Panel4, QPoint(60, 200)));
  QVERIFY(form.THNDCB->isChecked());
  QCOMPARE(form.MLGEdt->text(), QString("0"));
  // The editor's date comes from the fixture clock's today, not from the system date.
  QCOMPARE(form.DATTP->date(), QDate(f.clock.today.year, f.clock.today.month, f.clock.today.day));
  QCOMPARE(form.SSTATCB->currentText(), QString("Service carried out"));
  QCOMPARE(form.SSTATLB->count(), 14);
  QCOMPARE(form.SSTATLB->item(7)->text(), QString("Brake fluid"));

  // Exit closes the window, which leaves it hidden.
  form.Exit1->trigger();
  QVERIFY(!form.isVisible());
}

void MainWindowTest::slideControl_data() {
  // start is Panel6's x before the slide and target the x it is sent to. steps is the number of 5
  // ms pauses before the closing 150 ms one, and end is where the panel stops.
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("target");
  QTest::addColumn<int>("steps");
  QTest::addColumn<int>("end");
  QTest::newRow("into the left column") << 230 << 10 << 20 << 10;
  QTest::newRow("out of the left column") << 10 << 230 << 20 << 230;
  // Sliding to the place it already stands still takes one 5 ms pause and the closing pause.
  QTest::newRow("where it stands") << 10 << 10 << 1 << 10;
  QTest::newRow("a short distance still arrives") << 22 << 10 << 7 << 15;
}

void MainWindowTest::slideControl() {
  QFETCH(int, start);
  QFETCH(int, target);
  QFETCH(int, steps);
  QFETCH(int, end);
  TWindowFixture f;
  TForm1& form = f.Open();
  form.Panel6->move(start, form.Panel6->y());
  form.SlideControl(form.Panel6, target);
  // Expected pauses: `steps` times 5 ms, then one 150 ms. For the first row that is twenty 5 ms
  // pauses and one of 150 ms.
  std::vector<std::uint32_t> expected(static_cast<std::size_t>(steps), 5);
  expected.push_back(150);
  QVERIFY(f.clock.sleeps == expected);
  QCOMPARE(form.Panel6->x(), end);
  // The panel is usable only when it ends in the left column at x = 10.
  QCOMPARE(form.Panel6->isEnabled(), end == 10);
}

void MainWindowTest::missingRuntimeLibraryShowsUpOnlyOnConnect() {
  TWindowFixture f;
  // Opening with a library name that does not exist. The failure stays silent until a connect
  // needs the runtime.
  TForm1& form = f.Open("libapi32-absent.so");
  QList<int> progress;
  connect(form.ProgressBar1, &QProgressBar::valueChanged, [&](int v) { progress << v; });
  QVERIFY(f.dialogs.shown.empty());
  form.ConnecttoHeadUnit1->trigger();
  // The reason after the library name is the loader's message for a missing file.
  QCOMPARE(f.Log(), QStringList{"[Error] - Runtime not loaded - libapi32-absent.so: cannot open shared object file: "
                                "No such file or directory"});
  QVERIFY(f.dialogs.shown.empty());
  QVERIFY(progress.isEmpty());
  // With no runtime there are no calls, no progress and no dialog, and the head-unit commands stay
  // off.
  QVERIFY(f.calls.empty());
  QVERIFY(!form.RebootMenu->isEnabled() && !form.ClearservicehistoryMenu->isEnabled());
}

void MainWindowTest::runtimeThatWillNotStart() {
  TWindowFixture f;
  // INIT = fail in the simulator's settings makes the runtime's start fail.
  f.car.Write("[RUNTIME]\nINIT = fail\n");
  TForm1& form = f.Open();
  form.ConnecttoHeadUnit1->trigger();
  QCOMPARE(f.Log(), QStringList{"[Error] - Ediabas.ini - interface not correct"});
  // Only the failed init is recorded: no job runs and no end follows.
  QVERIFY(f.calls == Strings({"init"}));
}

void MainWindowTest::connectReadsTheCarAndOffersTheNewVin() {
  TWindowFixture f;
  TForm1& form = f.Open();
  QList<int> progress;
  connect(form.ProgressBar1, &QProgressBar::valueChanged, [&](int v) { progress << v; });
  ConnectAndStay(f);
  // Each of the three jobs has a block of five tries on a bar of 15. The bar moves one step per
  // try, and a success jumps to the end of that job's block: 1 then 5, 6 then 10, then 11. After
  // the last job it returns to 0.
  QCOMPARE(progress, (QList<int>{1, 5, 6, 10, 11, 0}));
  QCOMPARE(form.ProgressBar1->maximum(), 15);
  QCOMPARE(f.Log(), (QStringList{"[System] - FGNR : WBAPH71090A123456", "[System] - CPS correct"}));
  QCOMPARE(form.FGNRLbl->text(), QString(Vin));
  QCOMPARE(form.MlgLbl->text(), QString("87412"));
  QCOMPARE(form.MLGEdt->text(), QString("87412"));
  QCOMPARE(form.HUTLbl->text(), QString("CIC_R"));
  // Each job is recorded as its name, a space and its argument. These three jobs take an empty
  // argument.
  QVERIFY(f.jobs == Strings({"status_fahrgestellnummer ", "status_kilometerstand ", "cps_lesen "}));
  // One init and one end wrap the whole connect. The jobs are not started and ended one by one.
  QVERIFY(f.calls == Strings({"init", "status_fahrgestellnummer", "status_kilometerstand", "cps_lesen", "end"}));
  QVERIFY(form.RebootMenu->isEnabled() && form.ClearservicehistoryMenu->isEnabled());
  // Transfer stays off because no history node is selected.
  QVERIFY(!form.TransfertoHU1->menuAction()->isEnabled());

  QCOMPARE(f.dialogs.shown.size(), std::size_t{1});
  QCOMPARE(f.dialogs.shown[0].text, std::string("New FGNR : WBAPH71090A123456\n\rAdd to database?"));
  QVERIFY(f.dialogs.shown[0].icon == TMessageIcon::Information);
  // Cancel: nothing more happens.
  QCOMPARE(form.FGListCB->currentText(), QString(" "));
  QCOMPARE(form.Panel6->x(), 230);
  QVERIFY(f.clock.sleeps.empty());
}

void MainWindowTest::connectNewVinOpensTheEditor() {
  TWindowFixture f;
  TForm1& form = f.Open();
  // OK to the new-VIN question opens the editor for a first record of this car.
  f.dialogs.answers.push_back(TDialogAnswer::Ok);
  form.ConnecttoHeadUnit1->trigger();
  QCOMPARE(form.FGListCB->currentText(), QString(Vin));
  QVERIFY(form.editorState() == app::EditorState::esAdd);
  QCOMPARE(form.Panel4->x(), 230);
  QCOMPARE(form.Panel6->x(), 10);
  QVERIFY(form.Panel6->isEnabled());
  QCOMPARE(form.MLGEdt->text(), QString("87412"));
  // Two full slides, each twenty 5 ms pauses and one of 150 ms: one moves the vehicle panel out
  // and the other moves the editor in.
  std::vector<std::uint32_t> slide(20, 5);
  slide.push_back(150);
  std::vector<std::uint32_t> expected = slide;
  expected.insert(expected.end(), slide.begin(), slide.end());
  QVERIFY(f.clock.sleeps == expected);
}

void MainWindowTest::cancelSlidesTheEditorBack() {
  TWindowFixture f;
  TForm1& form = f.Open();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  f.dialogs.answers.push_back(TDialogAnswer::Ok);
  form.ConnecttoHeadUnit1->trigger();
  QCOMPARE(form.Panel6->x(), 10);
  // A changed mileage shows later that closing keeps the editor's fields. Clearing the pauses
  // leaves only those of the close to compare.
  form.MLGEdt->setText("90000");
  f.clock.sleeps.clear();

  QTest::mouseClick(form.CloseBtn, Qt::LeftButton);
  // The editor slides out first, then the vehicle panel in.
  std::vector<std::uint32_t> slide(20, 5);
  slide.push_back(150);
  std::vector<std::uint32_t> expected = slide;
  expected.insert(expected.end(), slide.begin(), slide.end());
  QVERIFY(f.clock.sleeps == expected);
  QCOMPARE(form.Panel6->x(), 230);
  QCOMPARE(form.Panel4->x(), 10);
  QVERIFY(!form.Panel6->isEnabled());
  QVERIFY(PanelOnTop(form, form.Panel3, form.Panel6->geometry().center()));
  QVERIFY(PanelOnTop(form, form.Panel4, QPoint(60, 200)));
  QVERIFY(form.editorState() == app::EditorState::esIdle);
  QVERIFY(form.TreeView1->isEnabled());
  QCOMPARE(form.MLGEdt->text(), QString("90000"));  // the fields keep their contents
  QCOMPARE(form.FGListCB->currentText(), QString(Vin));
  // Closing asks nothing. The one question shown is the new-VIN one from the connect.
  QVERIFY(f.dialogs.answers.empty());
  QCOMPARE(f.dialogs.shown.size(), std::size_t{1});

  // The editor can be opened again.
  f.dialogs.answers.push_back(TDialogAnswer::Ok);
  form.ConnecttoHeadUnit1->trigger();
  QCOMPARE(form.Panel6->x(), 10);
  QVERIFY(form.editorState() == app::EditorState::esAdd);
}

void MainWindowTest::connectOutcomes_data() {
  QTest::addColumn<QString>("faults");
  QTest::addColumn<QList<int>>("progress");
  QTest::addColumn<QStringList>("log");
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<QString>("question");
  // VIN, mileage and head-unit type as the vehicle panel shows them afterwards.
  QTest::addColumn<QStringList>("labels");
  // The labels a fully read car leaves, shared by the rows that read all three values.
  const QStringList carRead = {Vin, "87412", "CIC_R"};

  // All three jobs fail five times: the bar takes all fifteen steps, only the last job's fault
  // text is logged, the head-unit commands stay off, no question appears and all labels stay
  // "...".
  QTest::newRow("every attempt fails")
      << "[G_CAS]\nstatus_fahrgestellnummer.fail_first = 5\nstatus_kilometerstand.fail_first = 5\n"
         "[G_MMI]\ncps_lesen.fail_first = 5\ncps_lesen.fail_text = SIM: no answer from G_MMI\n"
      << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}
      << QStringList{"[Error] - SIM: no answer from G_MMI"} << false << "" << QStringList{"...", "...", "..."};
  // VIN fails five times (steps 1 to 5) and mileage succeeds on its first try (6, then the jump to
  // 10). The stamp check then fails without a VIN, yet the commands turn on and the question shows
  // an empty VIN.
  QTest::newRow("VIN unreadable, stamp read")
      << "[G_CAS]\nstatus_fahrgestellnummer.fail_first = 5\n" << QList<int>{1, 2, 3, 4, 5, 6, 10, 11, 0}
      << QStringList{"[Error] - CPS not correct"} << true << "New FGNR : \n\rAdd to database?"
      << QStringList{"...", "87412", "CIC_R"};
  // A stamp that does not belong to this VIN is logged as an error. The car still counts as
  // connected.
  QTest::newRow("stamp of another car")
      << "[G_MMI]\nCPS = Z999999\n" << QList<int>{1, 5, 6, 10, 11, 0}
      << QStringList{"[System] - FGNR : WBAPH71090A123456", "[Error] - CPS not correct"} << true
      << "New FGNR : WBAPH71090A123456\n\rAdd to database?" << carRead;
  QTest::newRow("empty stamp") << "[G_MMI]\nCPS =\n" << QList<int>{1, 5, 6, 10, 11, 0}
                               << QStringList{"[System] - FGNR : WBAPH71090A123456", "[Error] - CPS not correct"}
                               << true << "New FGNR : WBAPH71090A123456\n\rAdd to database?" << carRead;
  // An empty mileage is a successful read on the first try, not a failure to retry, and the
  // mileage label ends up empty.
  QTest::newRow("an empty mileage is read at once")
      << "[G_CAS]\nKILOMETERSTAND =\n" << QList<int>{1, 5, 6, 10, 11, 0}
      << QStringList{"[System] - FGNR : WBAPH71090A123456", "[System] - CPS correct"} << true
      << "New FGNR : WBAPH71090A123456\n\rAdd to database?" << QStringList{Vin, "", "CIC_R"};
  // Trace: VIN fails once (1, 2, then the jump to 5), mileage fails four times (6 to 10) and the
  // stamp fails twice (11 to 13), then the bar returns to 0.
  QTest::newRow("each job on a later try")
      << "[G_CAS]\nstatus_fahrgestellnummer.fail_first = 1\nstatus_kilometerstand.fail_first = 4\n"
         "[G_MMI]\ncps_lesen.fail_first = 2\n"
      << QList<int>{1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0}
      << QStringList{"[System] - FGNR : WBAPH71090A123456", "[System] - CPS correct"} << true
      << "New FGNR : WBAPH71090A123456\n\rAdd to database?" << carRead;
}

void MainWindowTest::connectOutcomes() {
  QFETCH(QString, faults);
  QFETCH(QList<int>, progress);
  QFETCH(QStringList, log);
  QFETCH(bool, enabled);
  QFETCH(QString, question);
  QFETCH(QStringList, labels);
  TWindowFixture f;
  // The fault file must be written before f.Open so the runtime reads it.
  f.car.Write(faults.toStdString());
  TForm1& form = f.Open();
  QList<int> seen;
  connect(form.ProgressBar1, &QProgressBar::valueChanged, [&](int v) { seen << v; });
  // A Cancel is queued even for rows with no question; the dialog texts below decide whether one
  // was asked.
  f.dialogs.answers.push_back(TDialogAnswer::Cancel);
  form.ConnecttoHeadUnit1->trigger();
  QCOMPARE(seen, progress);
  QCOMPARE(f.Log(), log);
  QCOMPARE(form.RebootMenu->isEnabled(), enabled);
  QCOMPARE(form.ClearservicehistoryMenu->isEnabled(), enabled);
  QCOMPARE(f.dialogs.Texts(), question.isEmpty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{question.toStdString()});
  QCOMPARE((QStringList{form.FGNRLbl->text(), form.MlgLbl->text(), form.HUTLbl->text()}), labels);
}

void MainWindowTest::failedConnectDisablesTheHeadUnitCommands() {
  TWindowFixture f;
  TForm1& form = f.Open();
  ConnectAndStay(f);
  QVERIFY(form.RebootMenu->isEnabled());
  // The second connect below must switch this off again even though it was set by hand.
  form.TransfertoHU1->menuAction()->setEnabled(true);  // as a selected history node leaves it
  // Only the stamp read fails now, five times. This is enough to undo the first connect's enabled
  // commands.
  f.car.Write("[G_MMI]\ncps_lesen.fail_first = 5\n");
  form.ConnecttoHeadUnit1->trigger();
  QVERIFY(!form.RebootMenu->isEnabled());
  QVERIFY(!form.ClearservicehistoryMenu->isEnabled());
  QVERIFY(!form.TransfertoHU1->menuAction()->isEnabled());
  QCOMPARE(f.Log().last(), QString("[Error] - SIM: no response from control unit"));
}

void MainWindowTest::rebootTries_data() {
  QTest::addColumn<QString>("faults");
  QTest::addColumn<QStringList>("log");
  QTest::addColumn<int>("tries");
  // Five tries with no acknowledgement end in one failure line, and there is no pause between
  // tries.
  const QStringList fiveTries = {"[Process] - Try reboot 1", "[Process] - Try reboot 2", "[Process] - Try reboot 3",
                                 "[Process] - Try reboot 4", "[Process] - Try reboot 5", "[Error] - Reboot failure."};
  QTest::newRow("acknowledged at once") << "" << QStringList{"[Process] - Reboot - OK"} << 1;
  QTest::newRow("acknowledged on try 3")
      << "[G_MMI]\nsteuergeraete_reset.fail_first = 2\n"
      << QStringList{"[Process] - Try reboot 1", "[Process] - Try reboot 2", "[Process] - Reboot - OK"} << 3;
  QTest::newRow("never acknowledged") << "[G_MMI]\nsteuergeraete_reset.fail_first = 5\n" << fiveTries << 5;
  // A different response byte or no response counts as no acknowledgement, so these rows also use
  // all five tries.
  QTest::newRow("another response byte") << "[G_MMI]\nRESET_RESPONSE = 0x7F\n" << fiveTries << 5;
  QTest::newRow("no response") << "[G_MMI]\nRESET_RESPONSE = none\n" << fiveTries << 5;
}

void MainWindowTest::rebootTries() {
  QFETCH(QString, faults);
  QFETCH(QStringList, log);
  QFETCH(int, tries);
  TWindowFixture f;
  f.car.Write(faults.toStdString());
  TForm1& form = f.Open();
  ConnectAndStay(f);
  // `mark` and the cleared lists leave only what the reboot itself logs, runs and calls, not the
  // connect before it.
  const qsizetype mark = f.Log().size();
  f.jobs.clear();
  f.calls.clear();
  form.RebootMenu->trigger();
  QCOMPARE(f.LogSince(mark), log);
  // Each try runs the reset job with an empty argument, wrapped in one init and one end.
  QCOMPARE(f.jobs, std::vector<std::string>(static_cast<std::size_t>(tries), "steuergeraete_reset "));
  std::vector<std::string> calls(static_cast<std::size_t>(tries), "steuergeraete_reset");
  calls.insert(calls.begin(), "init");
  calls.push_back("end");
  QVERIFY(f.calls == calls);
  QVERIFY(f.clock.sleeps.empty());  // no pause between tries
}

void MainWindowTest::eraseHistory_data() {
  QTest::addColumn<bool>("rebootAfterClean");
  QTest::addColumn<QString>("faults");
  QTest::addColumn<bool>("confirm");
  QTest::addColumn<QStringList>("log");
  QTest::addColumn<QString>("entriesLeft");
  // The runtime as the erase uses it; a reset after the erase starts and ends the
  // runtime within the erase's own start and end.
  QTest::addColumn<QStringList>("calls");
  const QString erase = "steuern_servicehistory_erase";
  const QString reset = "steuergeraete_reset";
  // A plain erase succeeds on its first try and empties the two seeded entries.
  QTest::newRow("erase") << false << "" << true << QStringList{"[System] - Service history erase - OKAY"} << "0"
                         << QStringList{"init", erase, "end"};
  QTest::newRow("erase, then reboot")
      << true << "" << true << QStringList{"[System] - Service history erase - OKAY", "[Process] - Reboot - OK"}
      << "0" << QStringList{"init", erase, "init", reset, "end", "end"};
  QTest::newRow("erase, then a reboot on its third try")
      << true << "[G_MMI]\nsteuergeraete_reset.fail_first = 2\n" << true
      << QStringList{"[System] - Service history erase - OKAY", "[Process] - Try reboot 1", "[Process] - Try reboot 2",
                     "[Process] - Reboot - OK"}
      << "0" << QStringList{"init", erase, "init", reset, reset, reset, "end", "end"};
  // Four failures still succeed on the fifth and last try, so the history is emptied.
  QTest::newRow("erase on the last try")
      << false << "[G_MMI]\nsteuern_servicehistory_erase.fail_first = 4\n" << true
      << QStringList{"[System] - Service history erase - OKAY"} << "0"
      << QStringList{"init", erase, erase, erase, erase, erase, "end"};
  // Declining runs nothing on the runtime and leaves both entries in place.
  QTest::newRow("cancelled") << true << "" << false << QStringList{} << "2" << QStringList{};
  // Five failures log only the fault text. The reboot is skipped even though RebootAfterClean is
  // set, and both entries remain.
  QTest::newRow("erase fails five times")
      << true << "[G_MMI]\nsteuern_servicehistory_erase.fail_first = 5\nsteuern_servicehistory_erase.fail_text = SIM: busy\n"
      << true << QStringList{"[Error] - Service history erase - SIM: busy"} << "2"
      << QStringList{"init", erase, erase, erase, erase, erase, "end"};
}

void MainWindowTest::eraseHistory() {
  QFETCH(bool, rebootAfterClean);
  QFETCH(QString, faults);
  QFETCH(bool, confirm);
  QFETCH(QStringList, log);
  QFETCH(QString, entriesLeft);
  QFETCH(QStringList, calls);
  TWindowFixture f;
  settings::TAppSettings record;
  record.SetFlag(settings::TSettingsFlag::RebootAfterClean, rebootAfterClean);
  f.WriteSettings(record);
  f.car.Write(faults.toStdString());
  // Seeds two history entries in the unit's state. The HISTORY_COUNT left afterwards shows whether
  // the erase reached the unit.
  f.car.WriteState("[G_MMI]\nHISTORY_COUNT = 2\nHISTORY_1 = 1;1;2020;0;100;1;A;0x1;0;\n"
                   "HISTORY_2 = 2;1;2020;0;200;1;A;0x1;0;\n");
  TForm1& form = f.Open();
  ConnectAndStay(f);
  const qsizetype mark = f.Log().size();
  // Clearing the connect's dialogs and calls leaves only the erase's.
  f.dialogs.shown.clear();
  f.calls.clear();
  f.dialogs.answers.push_back(confirm ? TDialogAnswer::Ok : TDialogAnswer::Cancel);
  form.ClearservicehistoryMenu->trigger();
  // The confirmation is asked every time, also when it is then declined.
  QCOMPARE(f.dialogs.Texts(), std::vector<std::string>{"Service history will be delete.\n\rAre you sure?"});
  QCOMPARE(f.LogSince(mark), log);
  QStringList issued;
  for (const std::string& call : f.calls) issued << QString::fromStdString(call);
  QCOMPARE(issued, calls);
  QCOMPARE(QString::fromStdString(f.car.State("HISTORY_COUNT")), entriesLeft);
}

void MainWindowTest::syncronizeWritesTheSettingsThenThePartnerData() {
  TWindowFixture f;
  TForm1& form = f.Open();
  settings::TProgrammConfigForm& dialog = *form.ProgrammConfigForm();
  dialog.show();
  dialog.NSDEdt->setText("Auto Service");
  dialog.TSDEdt->setText("030123");
  dialog.CoSDEdt->setText("Germany");
  dialog.CiSDEdt->setText("Berlin");
  dialog.SSDEdt->setText("Main Street 1");
  bool settingsWrittenFirst = false;
  bool firstCall = true;
  // The hook runs before every runtime call. On the first one only, it reads the first 13 bytes of
  // the settings file. "Auto Service" has 12 characters, so a length byte of 12 followed by the
  // name proves the settings were saved before the unit was contacted.
  f.beforeCall = [&](const headunit::TApiCall&) {
    if (!firstCall) return;
    firstCall = false;
    std::ifstream in(f.SettingsPath(), std::ios::binary);
    std::string head(13, '\0');
    in.read(head.data(), 13);
    settingsWrittenFirst = head == "\x0C" "Auto Service";
  };
  f.dialogs.answers.push_back(TDialogAnswer::Ok);
  bool visibleDuringSync = false;
  // Records whether the settings dialog is still open when the transfer question appears.
  f.dialogs.onShow = [&](const uitest::TShownDialog&) { visibleDuringSync = dialog.isVisible(); };
  QTest::mouseClick(dialog.SendSDBtn, Qt::LeftButton);

  QVERIFY(settingsWrittenFirst);
  QVERIFY(visibleDuringSync);
  QVERIFY(!dialog.isVisible());
  // After the question come two more shown texts, the second being the partner record just sent.
  QCOMPARE(f.dialogs.Texts(), (std::vector<std::string>{"Data is not equal.\n\rTransfer?", "tlf", PartnerBlock}));
  QCOMPARE(f.Log(), (QStringList{"[Process] - Telephone number - OK", "[Process] - Partner Data - OK"}));
  // The numbers read from the unit are written back with only the home-dealer number replaced by
  // the settings telephone 030123.
  QVERIFY(f.jobs == (std::vector<std::string>{"status_lesen ID;0xD0D5", "lesen_telefonnummern ",
                                               "schreiben_telefonnummern 0800111 ;030123;0800222 ;0800333 ;",
                                               "steuern " + PartnerBlock}));
  QVERIFY(f.calls == Strings({"init", "status_lesen", "lesen_telefonnummern", "schreiben_telefonnummern", "steuern",
                              "end"}));
  QCOMPARE(f.car.State("PARTNER_BLOCK"), PartnerBlock);
  QCOMPARE(f.car.State("NR_HEIMATHAENDLER"), std::string("030123"));
  QCOMPARE(f.car.State("NR_BEREITSCHAFTSDIENST"), std::string("0800111"));
  QCOMPARE(f.car.State("NR_PASSO"), std::string("0800222"));
  QCOMPARE(f.car.State("NR_HOTLINE"), std::string("0800333"));
}

void MainWindowTest::syncronizeWithoutRuntimeLibrary() {
  // The settings are applied; the partner data are not reported as written, since
  // nothing could be sent.
  TWindowFixture f;
  TForm1& form = f.Open("libapi32-absent.so");
  f.dialogs.answers.push_back(TDialogAnswer::Ok);
  settings::TProgrammConfigForm& dialog = *form.ProgrammConfigForm();
  dialog.show();
  dialog.NSDEdt->setText("Auto Service");
  dialog.TSDEdt->setText("030123");
  QTest::mouseClick(dialog.SendSDBtn, Qt::LeftButton);
  QVERIFY(f.dialogs.shown.empty());
  QCOMPARE(f.Log(), QStringList{"[Error] - Runtime not loaded - libapi32-absent.so: cannot open shared object file: "
                                "No such file or directory"});
  QVERIFY(f.calls.empty());
  // The simulator's state file is never created, so the unit was never written.
  QVERIFY(!f.car.HasState());
  QVERIFY(!dialog.isVisible());
  QCOMPARE(form.appSettings().Name(), std::string("Auto Service"));
  // The settings file is written anyway: length byte 12, then the name.
  std::ifstream in(f.SettingsPath(), std::ios::binary);
  std::string head(13, '\0');
  in.read(head.data(), 13);
  QCOMPARE(head, std::string("\x0C" "Auto Service"));
}

void MainWindowTest::damagedSettingsTextReachesTheUnitWhole() {
  // A length byte beyond the name's capacity: the name still ends before the field's
  // zero padding, in the dialog, in App.cfg after Apply and in what the unit receives.
  TWindowFixture f;
  settings::TAppSettings record = WorkshopSettings();
  // The first byte is the name's length. 200 exceeds what the field holds, and the dialog, the
  // file and the unit must still see only the 12 characters before the zero padding.
  record.Bytes()[0] = 200;
  f.WriteSettings(record);
  TForm1& form = f.Open();
  settings::TProgrammConfigForm& dialog = *form.ProgrammConfigForm();
  dialog.show();
  QCOMPARE(dialog.NSDEdt->text(), QString("Auto Service"));
  f.dialogs.answers.push_back(TDialogAnswer::Ok);
  QTest::mouseClick(dialog.SendSDBtn, Qt::LeftButton);
  QCOMPARE(f.Log(), (QStringList{"[Process] - Telephone number - OK", "[Process] - Partner Data - OK"}));
  QCOMPARE(CallSummary(f.calls),
           QString("init, status_lesen, lesen_telefonnummern, schreiben_telefonnummern, steuern, end"));
  QCOMPARE(f.car.State("PARTNER_BLOCK"), PartnerBlock);
  std::ifstream in(f.SettingsPath(), std::ios::binary);
  std::string head(13, '\0');
  in.read(head.data(), 13);
  // Apply rewrites the length byte to 12.
  QCOMPARE(head, std::string("\x0C" "Auto Service"));
}

void MainWindowTest::partnerCheck_data() {
  QTest::addColumn<QString>("car");
  QTest::addColumn<bool>("confirm");
  QTest::addColumn<QStringList>("dialogs");
  QTest::addColumn<QStringList>("writes");
  QTest::addColumn<QStringList>("log");
  // The runtime's start, its jobs (with the number of tries) and its end.
  QTest::addColumn<QString>("calls");
  // Every check starts the runtime, reads the partner record and reads the telephone numbers.
  const QString read = "init, status_lesen, lesen_telefonnummern";
  const QString sameUnit = "[G_MMI]\nPARTNER_NAME = Auto Service\nPARTNER_TELEPHONE = 030123\n";
  // The unit matches the settings, so there is no question and nothing is written.
  QTest::newRow("unit holds the settings") << sameUnit + "NR_HEIMATHAENDLER = 030123\n" << true << QStringList{}
                                           << QStringList{} << QStringList{} << read + ", end";
  // A unit that lacks only the home-dealer number still triggers the question and both writes.
  QTest::newRow("only the home-dealer number differs")
      << sameUnit << true
      << QStringList{"Data is not equal.\n\rTransfer?", "tlf", QString::fromStdString(PartnerBlock)}
      << QStringList{"schreiben_telefonnummern 0800111 ;030123;0800222 ;0800333 ;",
                     QString::fromStdString("steuern " + PartnerBlock)}
      << QStringList{"[Process] - Telephone number - OK", "[Process] - Partner Data - OK"}
      << read + ", schreiben_telefonnummern, steuern, end";
  QTest::newRow("only the telephone differs")
      << "[G_MMI]\nPARTNER_NAME = Auto Service\nNR_HEIMATHAENDLER = 030123\n" << true
      << QStringList{"Data is not equal.\n\rTransfer?", "tlf", QString::fromStdString(PartnerBlock)}
      << QStringList{"schreiben_telefonnummern 0800111 ;030123;0800222 ;0800333 ;",
                     QString::fromStdString("steuern " + PartnerBlock)}
      << QStringList{"[Process] - Telephone number - OK", "[Process] - Partner Data - OK"}
      << read + ", schreiben_telefonnummern, steuern, end";
  // An empty simulator file differs from the settings. Declining shows only the question and
  // writes nothing.
  QTest::newRow("the user declines") << "" << false << QStringList{"Data is not equal.\n\rTransfer?"} << QStringList{}
                                     << QStringList{} << read + ", end";
  // A partner record that cannot be read after five tries counts as different data.
  QTest::newRow("unreadable partner record, numbers differ")
      << "[G_MMI]\nstatus_lesen.fail_first = 5\n" << true
      << QStringList{"Data is not equal.\n\rTransfer?", "tlf", QString::fromStdString(PartnerBlock)}
      << QStringList{"schreiben_telefonnummern 0800111 ;030123;0800222 ;0800333 ;",
                     QString::fromStdString("steuern " + PartnerBlock)}
      << QStringList{"[Process] - Telephone number - OK", "[Process] - Partner Data - OK"}
      << "init, status_lesen x5, lesen_telefonnummern, schreiben_telefonnummern, steuern, end";
  // Numbers that could not be read are not written back as empty ones.
  QTest::newRow("unreadable numbers are left alone")
      << "[G_MMI]\nlesen_telefonnummern.fail_first = 5\n" << true
      << QStringList{"Data is not equal.\n\rTransfer?", QString::fromStdString(PartnerBlock)}
      << QStringList{QString::fromStdString("steuern " + PartnerBlock)}
      << QStringList{"[Error] - Telephone number - not read from the head unit, not written",
                     "[Process] - Partner Data - OK"}
      << "init, status_lesen, lesen_telefonnummern x5, steuern, end";
  // Five failed tries for each write leave no log line and no state in the unit.
  QTest::newRow("writes that keep failing")
      << "[G_MMI]\nschreiben_telefonnummern.fail_first = 5\nsteuern.fail_first = 5\n" << true
      << QStringList{"Data is not equal.\n\rTransfer?"}
      << QStringList{"schreiben_telefonnummern 0800111 ;030123;0800222 ;0800333 ;",
                     QString::fromStdString("steuern " + PartnerBlock)}
      << QStringList{} << read + ", schreiben_telefonnummern x5, steuern x5, end";
}

void MainWindowTest::partnerCheck() {
  QFETCH(QString, car);
  QFETCH(bool, confirm);
  QFETCH(QStringList, dialogs);
  QFETCH(QStringList, writes);
  QFETCH(QStringList, log);
  QFETCH(QString, calls);
  TWindowFixture f;
  // The settings must exist before f.Open, because the window loads them once at start.
  f.WriteSettings(WorkshopSettings());
  f.car.Write(car.toStdString());
  TForm1& form = f.Open();
  f.dialogs.answers.push_back(confirm ? TDialogAnswer::Ok : TDialogAnswer::Cancel);
  settings::TProgrammConfigForm& dialog = *form.ProgrammConfigForm();
  dialog.show();
  QTest::mouseClick(dialog.SendSDBtn, Qt::LeftButton);

  QStringList shown;
  for (const std::string& text : f.dialogs.Texts()) shown << QString::fromStdString(text);
  QCOMPARE(shown, dialogs);
  QStringList written;
  // Only writes are kept from the job list: the telephone write and the partner steuern job.
  for (const std::string& job : f.jobs)
    if (job.rfind("schreiben_telefonnummern", 0) == 0 || job.rfind("steuern ", 0) == 0)
      written << QString::fromStdString(job);
  written.removeDuplicates();  // failing tries repeat the same write
  QCOMPARE(written, writes);
  QCOMPARE(CallSummary(f.calls), calls);
  QCOMPARE(f.Log(), log);
  // What the head unit holds afterwards.
  if (log.contains("[Process] - Partner Data - OK")) {
    QCOMPARE(f.car.State("PARTNER_BLOCK"), PartnerBlock);
    QCOMPARE(f.car.State("NR_BEREITSCHAFTSDIENST"), std::string("0800111"));
    QCOMPARE(f.car.State("NR_HEIMATHAENDLER"),
             std::string(log.contains("[Process] - Telephone number - OK") ? "030123" : "0899999"));
  } else {
    QVERIFY(!f.car.HasState());
  }
}

void MainWindowTest::connectChecksThePartnerDataBeforeTheVinLookup() {
  TWindowFixture f;
  settings::TAppSettings record = WorkshopSettings();
  // With VerifyPartnerData set, a connect runs the partner check on its own.
  record.SetFlag(settings::TSettingsFlag::VerifyPartnerData, true);
  f.WriteSettings(record);
  TForm1& form = f.Open();
  // Both questions are declined. Their order shows that the partner check comes before the new-VIN
  // question.
  f.dialogs.answers = {TDialogAnswer::Cancel, TDialogAnswer::Cancel};
  form.ConnecttoHeadUnit1->trigger();
  QCOMPARE(f.dialogs.Texts(), (std::vector<std::string>{"Data is not equal.\n\rTransfer?",
                                                        "New FGNR : WBAPH71090A123456\n\rAdd to database?"}));
  // Without a successful connect there is no partner check.
  f.dialogs.shown.clear();
  // With the stamp read failing, the connect does not succeed, and neither question appears.
  f.car.Write("[G_MMI]\ncps_lesen.fail_first = 5\n");
  form.ConnecttoHeadUnit1->trigger();
  QVERIFY(f.dialogs.shown.empty());
}

void MainWindowTest::settingsMenuShowsTheDialogModally() {
  TWindowFixture f;
  TForm1& form = f.Open();
  bool wasModal = false;
  // Settings1 shows the dialog modally and blocks in its event loop. The zero-delay timer
  // therefore fires inside that loop, while the dialog is open, and closes it with Apply.
  QTimer::singleShot(0, [&] {
    settings::TProgrammConfigForm* dialog = form.ProgrammConfigForm();
    wasModal = dialog->isVisible() && dialog->isModal();
    dialog->NSDEdt->setText("Service");
    dialog->ReClCB->setChecked(true);
    QTest::mouseClick(dialog->ApplyBtn, Qt::LeftButton);
  });
  form.Settings1->trigger();
  QVERIFY(wasModal);
  QVERIFY(!form.ProgrammConfigForm()->isVisible());
  // Apply updates the settings in memory and on disk. The file starts with length byte 7 and
  // "Service".
  QCOMPARE(form.appSettings().Name(), std::string("Service"));
  QVERIFY(form.appSettings().RebootAfterClean());
  std::ifstream in(f.SettingsPath(), std::ios::binary);
  std::string head(8, '\0');
  in.read(head.data(), 8);
  QCOMPARE(head, std::string("\x07Service"));
}

void MainWindowTest::startWithoutSettingsFileReportsItOnce() {
  TWindowFixture f;
  // Removing the settings file makes the start-up open fail.
  std::filesystem::remove(f.SettingsPath());
  TForm1& form = f.Open();
  QCOMPARE(f.dialogs.shown.size(), std::size_t{1});
  // The caption and message report the failed open with the full path. The window still gets its
  // normal title.
  QCOMPARE(f.dialogs.shown[0].caption, std::string("Halvarin - EFOpenError"));
  QCOMPARE(f.dialogs.shown[0].text, "Cannot open file \"" + f.SettingsPath() + "\". No such file or directory");
  QCOMPARE(form.windowTitle(), QString("Halvarin - 0.1.0.3 [Private build]"));
  QVERIFY(form.appSettings().Name().empty() && !form.appSettings().VerifyPartnerData());
  form.ProgrammConfigForm()->show();
  QTest::mouseClick(form.ProgrammConfigForm()->ApplyBtn, Qt::LeftButton);
  // Apply creates the file at its full size of 274 bytes without another error dialog.
  QVERIFY(std::filesystem::file_size(f.SettingsPath()) == 274);
  QCOMPARE(f.dialogs.shown.size(), std::size_t{1});
}

void MainWindowTest::uncaughtErrorsAreShownAndTheProgramGoesOn() {
  TWindowFixture f;
  TForm1& form = f.Open();
  // The error dialogs go to the fixture for this test. They are reset before any check can return
  // early, so the application keeps no pointer to the fixture's dialogs once f is gone.
  application_->SetErrorDialogs(&f.dialogs);
  QPushButton trouble("Trouble", &form);
  int clicks = 0;
  // The exception leaves the slot for each click. The application shows it in an error dialog
  // titled "Halvarin" and the event loop goes on, so the second click and the log line that
  // follows still work.
  connect(&trouble, &QPushButton::clicked, [&] {
    ++clicks;
    throw std::runtime_error("'12a' is not a valid integer value");
  });
  form.show();
  QTest::mouseClick(&trouble, Qt::LeftButton);
  QTest::mouseClick(&trouble, Qt::LeftButton);
  application_->SetErrorDialogs(nullptr);
  QCOMPARE(clicks, 2);
  QCOMPARE(f.dialogs.shown.size(), std::size_t{2});
  QCOMPARE(f.dialogs.shown[0].text, std::string("'12a' is not a valid integer value"));
  QCOMPARE(f.dialogs.shown[0].caption, std::string("Halvarin"));
  QVERIFY(f.dialogs.shown[0].icon == TMessageIcon::Error);
  form.AddLog(headunit::LogKind::System, "still running");
  QCOMPARE(f.Log().last(), QString("[System] - still running"));
}

void ScreenshotTest::rendersTheWindowsIntoTheBuildFolder() {
  // The folder comes from a build macro and is created if missing.
  const QString folder = QStringLiteral(HALVARIN_SCREENSHOT_DIR);
  QVERIFY(QDir().mkpath(folder));
  TWindowFixture f;
  f.WriteSettings(WorkshopSettings());
  TForm1& form = f.Open();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // Connecting first fills the labels, so the picture shows a read car.
  ConnectAndStay(f);
  form.AddLog(headunit::LogKind::Process, "Reboot - OK");
  form.AddLog(headunit::LogKind::Error, "Reboot failure.");  // in red
  const QImage window = form.grab().toImage();
  QCOMPARE(window.size(), QSize(574, 550));
  QVERIFY(window.save(folder + "/main-window.png"));

  // OK to the new-VIN question slides the editor in for the second picture.
  f.dialogs.answers.push_back(TDialogAnswer::Ok);
  form.ConnecttoHeadUnit1->trigger();
  QCOMPARE(form.Panel6->x(), 10);
  QVERIFY(form.grab().toImage().save(folder + "/main-window-editor.png"));

  settings::TProgrammConfigForm& dialog = *form.ProgrammConfigForm();
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  const QImage settingsPicture = dialog.grab().toImage();
  QCOMPARE(settingsPicture.size(), QSize(294, 362));
  QVERIFY(settingsPicture.save(folder + "/settings-dialog.png"));
  dialog.hide();
}

void ScreenshotTest::rendersTheDemoFolderAfterAConnect() {
  // The demo folder as the run command prepares it: connect finds the car among the
  // vehicles and shows its history.
  const QString folder = QStringLiteral(HALVARIN_SCREENSHOT_DIR);
  QVERIFY(QDir().mkpath(folder));
  TWindowFixture f;
  // The hdb tool's demo command fills the fixture folder, with --force, before the window opens on
  // it.
  const uitest::TToolRun demo = uitest::RunHdbTool({"demo", QString::fromStdString(f.dir.Path().string()), "--force"});
  QCOMPARE(demo.exitCode, 0);
  ::setenv("EDIABAS_SIM", f.dir.File("ediabas-sim.ini").c_str(), 1);
  TForm1& form = f.Open();
  QVERIFY(f.dialogs.shown.empty());
  QVERIFY(form.FGListCB->count() > 20);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.ConnecttoHeadUnit1->trigger();
  // The car's VIN is already among the demo vehicles, so the connect asks nothing and selects it.
  QVERIFY(f.dialogs.shown.empty());
  QCOMPARE(form.FGListCB->currentText(), form.FGNRLbl->text());
  QTreeWidgetItem* root = form.TreeView1->topLevelItem(0);
  QVERIFY(root != nullptr && root->text(0) == form.FGNRLbl->text() && root->childCount() > 3);
  root->child(0)->setExpanded(true);
  QVERIFY(form.grab().toImage().save(folder + "/main-window-demo-history.png"));
}

void ScreenshotTest::printsTheDemoHistoryAsPdf() {
  // The test is skipped rather than failed when the poppler tools are not installed.
  if (QStandardPaths::findExecutable("pdftotext").isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty())
    QSKIP("needs pdftotext and pdftoppm (poppler-utils)");
  const QString folder = QStringLiteral(HALVARIN_SCREENSHOT_DIR);
  QVERIFY(QDir().mkpath(folder));
  TWindowFixture f;
  const uitest::TToolRun demo = uitest::RunHdbTool({"demo", QString::fromStdString(f.dir.Path().string()), "--force"});
  QCOMPARE(demo.exitCode, 0);
  ::setenv("EDIABAS_SIM", f.dir.File("ediabas-sim.ini").c_str(), 1);
  TForm1& form = f.Open();
  // Nothing to print before a vehicle is shown.
  QVERIFY(!form.PrintHistory1->isEnabled() && !form.N8->isEnabled());
  form.ConnecttoHeadUnit1->trigger();
  QVERIFY(form.PrintHistory1->isEnabled() && form.N8->isEnabled());
  QTreeWidgetItem* root = form.TreeView1->topLevelItem(0);
  const QString vin = root->text(0);
  // The node text has a 10-character date, then " - ", then the mileage, so mid(13) is the
  // mileage. For example, "01.02.2020 - 87412" gives "01.02.2020" and "87412".
  const QString newest = root->child(0)->text(0);  // "dd.MM.yyyy - mileage"
  const QString oldest = root->child(root->childCount() - 1)->text(0);

  const QString pdf = folder + "/demo-history.pdf";
  QFile::remove(pdf);
  {
    QPdfWriter writer(pdf);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    // PrintHistory returns at least 1 for the demo vehicle.
    QVERIFY(form.PrintHistory(writer) >= 1);
  }
  QProcess text;
  text.start("pdftotext", {"-layout", pdf, "-"});
  QVERIFY(text.waitForFinished(30000));
  QCOMPARE(text.exitCode(), 0);
  const QString printed = QString::fromUtf8(text.readAllStandardOutput());
  const settings::TAppSettings& partner = form.appSettings();
  QVERIFY2(!partner.Name().empty() && printed.contains(QString::fromStdString(partner.Name())), qPrintable(printed));
  QVERIFY(printed.contains(QString::fromStdString(partner.Street())));
  // With -layout, the label and the VIN may be split by several spaces, so the regular expression
  // is the fallback.
  QVERIFY(printed.contains("VIN: " + vin) || printed.contains(QRegularExpression("VIN:\\s+" + vin)));
  const QString newestMileage = newest.mid(13);
  QVERIFY(printed.contains(QRegularExpression("Last known mileage:\\s+" + newestMileage + " km")));
  // One row per service, newest first: its date, its mileage, its status.
  const qsizetype newestAt = printed.indexOf(QRegularExpression(newest.left(10) + "\\s+" + newestMileage + " km"));
  const qsizetype oldestAt = printed.indexOf(QRegularExpression(oldest.left(10) + "\\s+" + oldest.mid(13) + " km"));
  QVERIFY2(newestAt > 0 && oldestAt > newestAt, qPrintable(printed));
  QVERIFY(printed.contains("Service carried out") || printed.contains("Carried out late"));
  QVERIFY(printed.contains("Page 1 of "));

  const QString picture = folder + "/demo-history-page1";
  // One page at 80 dpi. -singlefile names the output picture.png with no page suffix.
  QCOMPARE(QProcess::execute("pdftoppm", {"-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile", pdf, picture}), 0);
  QVERIFY(QImage(picture + ".png").width() > 500);
}

int main(int argc, char** argv) {
  // A single application serves every test class. Each test object lives in its own block so it is
  // destroyed before the next class runs.
  app::THalvarinApplication application(argc, argv);
  int status = 0;
  {
    MainWindowTest test;
    // qExec returns the number of failed tests. OR-ing the results gives a nonzero status if any
    // class failed.
    status |= QTest::qExec(&test, argc, argv);
  }
  {
    HistoryViewTest test;
    status |= QTest::qExec(&test, argc, argv);
  }
  {
    RecordEditorTest test;
    status |= QTest::qExec(&test, argc, argv);
  }
  {
    HistoryTransferTest test;
    status |= QTest::qExec(&test, argc, argv);
  }
  {
    ScreenshotTest test;
    status |= QTest::qExec(&test, argc, argv);
  }
  return status;
}
