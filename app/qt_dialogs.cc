/*
 * Puts the head-unit dialog interface on Qt message boxes and a progress dialog. Captions and
 * texts pass through settings::AnsiToQString, and message texts also get their line breaks
 * normalised and are shown as plain text. Each box is parented to the active window, if there is
 * one, and runs modally. BeginWait, WaitProgress and EndWait share the single progress dialog in
 * wait_: progress before a BeginWait is ignored, and a second BeginWait destroys the first dialog
 * and replaces it.
 */
#include "app/qt_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>

#include "settings/ansi_text.h"

namespace app {

namespace {

// Error maps to Qt's Critical icon; a value outside the enumeration falls through to no icon.
QMessageBox::Icon IconOf(headunit::TMessageIcon icon) {
  switch (icon) {
    case headunit::TMessageIcon::None: return QMessageBox::NoIcon;
    case headunit::TMessageIcon::Information: return QMessageBox::Information;
    case headunit::TMessageIcon::Question: return QMessageBox::Question;
    case headunit::TMessageIcon::Warning: return QMessageBox::Warning;
    case headunit::TMessageIcon::Error: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

// The program writes its line breaks as "\n\r"; a label wants "\n" alone.
QString DisplayText(const std::string& text) {
  QString shown = settings::AnsiToQString(text);
  // Pairs are collapsed before the lone "\r" step, so "a\n\rb" becomes "a\nb" with one break; in
  // the other order it would become "a\n\nb".
  shown.replace("\n\r", "\n");
  shown.replace("\r\n", "\n");
  shown.replace('\r', '\n');
  return shown;
}

}  // namespace

void TQtDialogs::ShowMessage(const std::string& text, const std::string& caption, headunit::TMessageIcon icon) {
  QMessageBox box(IconOf(icon), settings::AnsiToQString(caption), DisplayText(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  // Plain text keeps characters such as "<" in a message from being read as rich text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

headunit::TDialogAnswer TQtDialogs::Ask(const std::string& text, const std::string& caption,
                                        headunit::TMessageIcon icon, headunit::TDialogButtons buttons) {
  QMessageBox::StandardButtons offered;
  switch (buttons) {
    case headunit::TDialogButtons::OkCancel: offered = QMessageBox::Ok | QMessageBox::Cancel; break;
    case headunit::TDialogButtons::AbortIgnore: offered = QMessageBox::Abort | QMessageBox::Ignore; break;
    case headunit::TDialogButtons::YesNo: offered = QMessageBox::Yes | QMessageBox::No; break;
  }
  QMessageBox box(IconOf(icon), settings::AnsiToQString(caption), DisplayText(text), offered,
                  QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  // Abort comes first and is what Enter answers: a hasty Enter must not store a
  // suspect value (left alone, the box would make Ignore, its accepting button, the
  // default).
  if (buttons == headunit::TDialogButtons::AbortIgnore) {
    box.setDefaultButton(QMessageBox::Abort);
    box.setEscapeButton(QMessageBox::Abort);
  }
  // exec returns the standard button that was clicked.
  const int answer = box.exec();
  // Closing the box answers with its second button.
  switch (buttons) {
    case headunit::TDialogButtons::OkCancel:
      return answer == QMessageBox::Ok ? headunit::TDialogAnswer::Ok : headunit::TDialogAnswer::Cancel;
    case headunit::TDialogButtons::AbortIgnore:
      // Only an explicit Ignore counts as Ignore; Abort, Escape and anything else give Abort.
      return answer == QMessageBox::Ignore ? headunit::TDialogAnswer::Ignore : headunit::TDialogAnswer::Abort;
    case headunit::TDialogButtons::YesNo:
      return answer == QMessageBox::Yes ? headunit::TDialogAnswer::Yes : headunit::TDialogAnswer::No;
  }
  // Reached only for a buttons value outside the three cases.
  return headunit::TDialogAnswer::Cancel;
}

TQtDialogs::TQtDialogs() = default;

TQtDialogs::~TQtDialogs() = default;

void TQtDialogs::BeginWait(const std::string& caption) {
  // An empty cancel text gives a dialog with no Cancel button; the 0 to 100 range matches the
  // percentage WaitProgress takes.
  wait_ = std::make_unique<QProgressDialog>(settings::AnsiToQString(caption), QString(), 0, 100,
                                            QApplication::activeWindow());
  wait_->setWindowTitle(settings::AnsiToQString(caption));
  wait_->setWindowModality(Qt::ApplicationModal);
  // Shows the dialog at once instead of after Qt's default delay.
  wait_->setMinimumDuration(0);
  // With both off, reaching 100 neither hides nor resets the dialog; it stays until EndWait.
  wait_->setAutoClose(false);
  wait_->setAutoReset(false);
  wait_->setValue(0);
  wait_->show();
  // Lets the dialog paint before control returns to the caller.
  QCoreApplication::processEvents();
}

void TQtDialogs::WaitProgress(int percentDone) {
  if (!wait_) return;
  // A modal progress dialog lets the events through as its value changes.
  wait_->setValue(percentDone);
}

// Destroying the dialog closes it; a second EndWait finds an empty pointer and does nothing.
void TQtDialogs::EndWait() { wait_.reset(); }

}  // namespace app
