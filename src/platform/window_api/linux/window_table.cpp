#include "platform/window_api/linux/window_table.h"

#include <QPointer>
#include <QWidget>
#include <unordered_map>

namespace win {
namespace {

struct Entry {
  QPointer<QWidget> widget;
  MessageTarget* target = nullptr;
};

struct Table {
  std::unordered_map<HWND, Entry> entries;
  // Spaced like the platform's handles; the first is well away from 0 so a
  // stray small integer is never taken for a window.
  HWND next = 0x00010010u;
};

Table& table() {
  static Table t;
  return t;
}

Entry* find(HWND h) {
  auto& entries = table().entries;
  auto it = entries.find(h);
  if (it == entries.end()) return nullptr;
  if (it->second.widget.isNull()) {
    entries.erase(it);
    return nullptr;
  }
  return &it->second;
}

}  // namespace

HWND Attach(QWidget* widget, MessageTarget* target) {
  if (!widget) return 0;
  Table& t = table();
  const HWND h = t.next;
  t.next += 4;
  t.entries.emplace(h, Entry{QPointer<QWidget>(widget), target});
  QObject::connect(widget, &QObject::destroyed, [h] { table().entries.erase(h); });
  return h;
}

void SetTarget(HWND handle, MessageTarget* target) {
  if (Entry* e = find(handle)) e->target = target;
}

QWidget* WidgetOf(HWND handle) {
  Entry* e = find(handle);
  return e ? e->widget.data() : nullptr;
}

namespace testing {
namespace {
SendObserver g_observer = nullptr;
void* g_context = nullptr;
}  // namespace
void ObserveSends(SendObserver observer, void* context) {
  g_observer = observer;
  g_context = context;
}
}  // namespace testing

}  // namespace win

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (win::testing::g_observer) win::testing::g_observer(hWnd, Msg, wParam, lParam, win::testing::g_context);
  win::Entry* e = win::find(hWnd);
  if (!e || !e->target) return 0;
  return e->target->OnMessage(Msg, wParam, lParam);
}

BOOL IsWindow(HWND hWnd) { return win::find(hWnd) ? TRUE : FALSE; }
