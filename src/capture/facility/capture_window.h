// The capture window: a child widget laid over the program's picture area.
// It answers the capture messages and shows what the session holds.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "capture_session.h"
#include "window_table.h"

namespace cap {

class CaptureWindow final : public QWidget, public win::MessageTarget {
 public:
  CaptureWindow(QWidget* parent, const QString& name);
  ~CaptureWindow() override;

  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // Shows `picture` and paints it before returning, so a burst of grabs is
  // seen live although the program's own event loop does not turn.
  void ShowPicture(const Image& picture);
  // The line under the picture: driver name, "sin cámara", recording status.
  void SetStatus(const QString& text);
  void PaintNow();

  CaptureSession& session() { return session_; }
  HWND handle() const { return handle_; }
  void SetHandle(HWND h) { handle_ = h; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  LRESULT Connect(WPARAM index);
  LRESULT Disconnect();
  LRESULT Grab();
  LRESULT SaveDib(LPARAM path);
  LRESULT SetCaptureFile(LPARAM path);
  LRESULT Sequence();

  CaptureSession session_;
  QImage shown_;
  QString status_;
  HWND handle_ = 0;
};

}  // namespace cap
