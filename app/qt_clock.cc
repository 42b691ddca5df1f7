/*
 * Supplies the head-unit clock from Qt: Sleep blocks the calling thread with QThread::msleep, and
 * Now and Today copy the local time and date field by field.
 */
#include "app/qt_clock.h"

#include <QDate>
#include <QThread>
#include <QTime>

namespace app {

void TQtClock::Sleep(std::uint32_t milliseconds) { QThread::msleep(milliseconds); }

headunit::TTimeOfDay TQtClock::Now() {
  const QTime now = QTime::currentTime();
  return headunit::TTimeOfDay{now.hour(), now.minute(), now.second(), now.msec()};
}

headunit::TDate TQtClock::Today() {
  const QDate today = QDate::currentDate();
  return headunit::TDate{today.year(), today.month(), today.day()};
}

}  // namespace app
