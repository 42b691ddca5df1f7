// Test classes of the main window; one program runs them all under the program's own
// application object, so its general error handler is in place.
#pragma once

#include <QObject>

namespace app {
// A forward declaration is enough here because the class only holds a pointer to the application,
// so this header needs no application header.
class THalvarinApplication;
}

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls init() before every test slot of this class, so each test starts from whatever
  // state it sets up.
  void init();
  void logLinesCarryTimeKindAndMessage();
  void errorLinesAreRed();
  void splitterMakesTheLogTaller();
  void startsWithTheDesignedWindow();
  // Each `_data` slot fills a QtTest data table, and QtTest then runs the matching slot once per
  // row.
  void slideControl_data();
  void slideControl();
  void missingRuntimeLibraryShowsUpOnlyOnConnect();
  void runtimeThatWillNotStart();
  void connectReadsTheCarAndOffersTheNewVin();
  void connectNewVinOpensTheEditor();
  void cancelSlidesTheEditorBack();
  void connectOutcomes_data();
  void connectOutcomes();
  void failedConnectDisablesTheHeadUnitCommands();
  void rebootTries_data();
  void rebootTries();
  void eraseHistory_data();
  void eraseHistory();
  void syncronizeWritesTheSettingsThenThePartnerData();
  void syncronizeWithoutRuntimeLibrary();
  void damagedSettingsTextReachesTheUnitWhole();
  void partnerCheck_data();
  void partnerCheck();
  void connectChecksThePartnerDataBeforeTheVinLookup();
  void settingsMenuShowsTheDialogModally();
  void startWithoutSettingsFileReportsItOnce();
  void uncaughtErrorsAreShownAndTheProgramGoesOn();

 private:
  // Stays null until assigned and is not deleted by this class.
  app::THalvarinApplication* application_ = nullptr;
};

// This class declares no init(), so QtTest runs its slots without a per-test setup step.
class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void rendersTheWindowsIntoTheBuildFolder();
  void rendersTheDemoFolderAfterAConnect();
  void printsTheDemoHistoryAsPdf();
};
