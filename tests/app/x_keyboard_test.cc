// The window under a real X server (Xvfb), driven by xdotool: the mouse clicks and the
// key strokes come from the X server's input devices, travel through the platform
// plugin and reach whichever widget Qt gives them, exactly as a workshop's keyboard
// would. Runs only on the xcb platform with xdotool at hand (CTest starts it under
// xvfb-run); elsewhere it skips.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QtTest>

#include "app/halvarin_application.h"
#include "store/service_record.h"
#include "window_fixture.h"

using uitest::Day;

namespace {

// Runs xdotool with the arguments; true when it succeeded.
bool XDoTool(const QStringList& arguments) { return QProcess::execute("xdotool", arguments) == 0; }

// Moves the X pointer to a point of the widget and clicks there.
bool XClick(QWidget* widget, QPoint at, int button = 1) {
  const QPoint global = widget->mapToGlobal(at);
  return XDoTool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())}) &&
         XDoTool({"click", QString::number(button)});
}

}  // namespace

class XKeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs an X server (run under xvfb-run)");
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) QSKIP("needs xdotool");
  }

  // "7" and Enter in the VIN box show the first VIN holding a 7 with its history;
  // Space empties the box; the Menu key opens the popup on the selected record with its
  // commands enabled.
  void vinBoxAndTreeFromTheKeyboard() {
    uitest::TWindowFixture f;
    const std::string refused = uitest::PutRecords(
        f.StorePath(), {{"WBA11111111111111", Day(2020, 1, 1), 100, 1, "4711001", 16385},
                        {"WBA22222722222222", Day(2020, 2, 1), 2000, 1, "4711001", 16385},
                        {"WBA22222722222222", Day(2021, 2, 1), 9000, 1, "4711001", 16386},
                        {"WBS70000000000003", Day(2020, 3, 1), 300, 1, "4711001", 16385}});
    QVERIFY2(refused.empty(), refused.c_str());
    app::TForm1& form = f.Open();
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QVERIFY(XClick(form.FGListCB->lineEdit(), form.FGListCB->lineEdit()->rect().center()));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.FGListCB));
    // The box starts with a single blank: Space empties it instead of adding another.
    QVERIFY(XDoTool({"key", "space"}));
    QTRY_COMPARE(form.FGListCB->currentText(), QString());
    QVERIFY(XDoTool({"key", "7", "Return"}));
    QTRY_COMPARE(form.FGListCB->currentText(), QString("WBA22222722222222"));
    QCOMPARE(form.FGListCB->lineEdit()->selectedText(), QString("7"));
    QTreeWidgetItem* root = form.TreeView1->topLevelItem(0);
    QVERIFY(root != nullptr);
    QCOMPARE(root->text(0), QString("WBA22222722222222"));
    QCOMPARE(root->childCount(), 2);
    QCOMPARE(root->child(0)->text(0), QString("01.02.2021 - 9000"));
    QVERIFY(XDoTool({"key", "space"}));
    QTRY_COMPARE(form.FGListCB->currentText(), QString());
    QCOMPARE(form.TreeView1->topLevelItem(0)->text(0), QString("WBA22222722222222"));  // the tree stays

    // The first click after the refresh selects the older record; the Menu key opens the
    // popup on it, its record commands enabled.
    form.TreeView1->doItemsLayout();
    QTreeWidgetItem* older = form.TreeView1->topLevelItem(0)->child(1);
    QVERIFY(XClick(form.TreeView1->viewport(), form.TreeView1->visualItemRect(older).center()));
    QTRY_VERIFY(form.TreeView1->currentItem() == older);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.TreeView1));
    QVERIFY(!form.N2->isEnabled());
    QVERIFY(XDoTool({"key", "Menu"}));
    QTRY_VERIFY(form.PopupMenu1->isVisible());
    QVERIFY(form.N2->isEnabled() && form.N3->isEnabled() && form.N5->menuAction()->isEnabled());
    QVERIFY(XDoTool({"key", "Escape"}));
    QTRY_VERIFY(!form.PopupMenu1->isVisible());

    // The splitter's handle dragged up with the mouse makes the log taller.
    QCOMPARE(form.Panel2->height(), 60);
    QSplitterHandle* handle = form.Splitter1->handle(1);
    const QPoint grip = handle->mapToGlobal(handle->rect().center());
    QVERIFY(XDoTool({"mousemove", "--sync", QString::number(grip.x()), QString::number(grip.y())}));
    QVERIFY(XDoTool({"mousedown", "1"}));
    QVERIFY(XDoTool({"mousemove", "--sync", QString::number(grip.x()), QString::number(grip.y() - 30)}));
    QVERIFY(XDoTool({"mousemove", "--sync", QString::number(grip.x()), QString::number(grip.y() - 120)}));
    QVERIFY(XDoTool({"mouseup", "1"}));
    QTRY_COMPARE(form.Panel2->height(), 150);
  }
};

int main(int argc, char** argv) {
  app::THalvarinApplication application(argc, argv);
  XKeyboardTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "x_keyboard_test.moc"
