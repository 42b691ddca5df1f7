// Mouse and key events as the window system delivers them. A click goes to the window,
// which hands it to the widget under the pointer and moves the focus as a click does;
// keys go to QApplication::focusWidget(), the widget a keyboard reaches, never straight
// to an inner widget that the focus widget may or may not pass them on to. The Menu
// key's context menu is made where the window system makes it: for the focus widget.
#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <QtTest>

namespace uitest {

// Clicks at a point of the widget (its centre by default) through its window.
inline void ClickOn(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, QPoint at = QPoint(-1, -1)) {
  QWidget* window = widget->window();
  if (at == QPoint(-1, -1)) at = widget->rect().center();
  QTest::mouseClick(window->windowHandle(), button, {}, widget->mapTo(window, at));
}

// Presses and releases one key on the widget that has the keyboard focus.
inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QWidget* focus = QApplication::focusWidget();
  QVERIFY2(focus != nullptr, "no widget has the keyboard focus");
  QTest::keyClick(focus, key, modifiers);
}

// Types the text, one key per character, on the widget that has the keyboard focus.
inline void TypeText(const QString& text) {
  QWidget* focus = QApplication::focusWidget();
  QVERIFY2(focus != nullptr, "no widget has the keyboard focus");
  QTest::keyClicks(focus, text);
}

// The Menu key: the context menu event for the focus widget, at its input cursor.
inline void PressMenuKey() {
  QWidget* focus = QApplication::focusWidget();
  QVERIFY2(focus != nullptr, "no widget has the keyboard focus");
  const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
  QCoreApplication::sendEvent(focus, &menu);
}

}  // namespace uitest
