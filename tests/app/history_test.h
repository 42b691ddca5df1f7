// Test classes of the history view, the record editor and the history transfer: the
// window on a real Data.hdb with the real engine and libapi32.so, dialogs scripted.
#pragma once

#include <QObject>

namespace app {
// The forward declaration is enough here because each test class only holds a pointer to the
// application.
class THalvarinApplication;
}

// QtTest runs these private slots as test functions. init runs before each one. A slot ending in
// _data supplies the rows that the slot of the same name runs once per row.
class HistoryViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void startUpWithoutUsableStore_data();
  void startUpWithoutUsableStore();
  void startUpAfterAnInterruptedCommit_data();
  void startUpAfterAnInterruptedCommit();
  void storeHeldElsewhereOpensReadOnly();
  void vinListIsSortedWithoutDuplicates();
  void treeShowsNewestFirstWithItemsInBitOrder();
  void vinBoxKeys();
  void treeClicksEnableTheRecordCommands();
  void popupCommandsFollowItsNode_data();
  void popupCommandsFollowItsNode();
  void connectOpensTheVehicleHistory();

 private:
  // This raw pointer starts out null. Tests must not use it before init has run.
  app::THalvarinApplication* application_ = nullptr;
};

// Same layout as HistoryViewTest: init runs before each test, and every _data slot feeds the test
// of the same name.
class RecordEditorTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void saveWarnsInOrder_data();
  void saveWarnsInOrder();
  void marksComeOffWhole_data();
  void marksComeOffWhole();
  void mileageQuestion_data();
  void mileageQuestion();
  void mileageQuestionDefaultsToAbort();
  void addStoresTheStatusWordAndRefreshesTheView();
  void dateCollisionRefusedOnAddAndOnEdit();
  void dealerBoxAndTheAliasName();
  void editAndDeleteKeepTheFileConsistent();
  void editKeepsTheRecordOnItsVehicle();
  void newRecordStartsToday();
  void mileageThatIsNoNumberLeavesNothingPending();

 private:
  // This raw pointer starts out null, as in HistoryViewTest. Only the forward declaration of the
  // application is needed.
  app::THalvarinApplication* application_ = nullptr;
};

// Unlike the two classes above, this one declares no init slot and holds no application pointer.
class HistoryTransferTest : public QObject {
  Q_OBJECT

 private slots:
  void currentServiceSendsTheSelectedRecord();
  void currentServiceStopsOnAJobError();
  void transferWithoutRuntimeReportsNoSuccess();
  // Rows for fullListSendsNewestFirst; QtTest runs that test once per row.
  void fullListSendsNewestFirst_data();
  void fullListSendsNewestFirst();
  void jobErrorStopsTheFullList();
  void fullListSendsOnlyTheShownVehicle();
  void mainMenuTransferItemsRunThePopupCommands();
  // Rows for transferIntoAnotherCarIsRefused, one run of the test for each row.
  void transferIntoAnotherCarIsRefused_data();
  void transferIntoAnotherCarIsRefused();
  void newVinFromAConnectLeavesNoTransferOfTheVehicleBefore();
};
