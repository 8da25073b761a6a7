// The capture window: a child widget laid over the program's picture area.
// It answers the capture messages by asking its session, and is the
// session's view: it shows the pictures and the status line it is given.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "capture/facility/capture_session.h"
#include "capture/facility/frame_view.h"
#include "platform/window_api/linux/window_table.h"

namespace cap {

class CaptureWindow final : public QWidget, public win::MessageTarget, public FrameView {
 public:
  CaptureWindow(QWidget* parent, const QString& name);
  ~CaptureWindow() override;

  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  Size ViewSize() const override { return {width(), height()}; }
  void ShowPicture(const LivePicture& picture) override;
  void ShowProgress(const RecordingProgress& progress) override;
  void ShowStatus(const QString& text);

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
  // "name · 640×480 MJPEG · 30 fps": what the camera really runs at now.
  QString FormatLine() const;
  // The format line again when the camera changed its mode or came back
  // from a stall.
  void RefreshFormatLine();

  CaptureSession session_{*this};
  // Fires once control is back in the event loop: a burst is over, or a
  // recording, and the current frame is final until the next grab.
  QTimer frame_final_;
  QImage shown_;
  QString status_;
  QRect bar_;               // where status_ sits over a live picture
  bool recording_ = false;  // inside WM_CAP_SEQUENCE
  HWND handle_ = 0;
  QString format_line_;   // the format line last shown
  bool stall_told_ = false;
};

}  // namespace cap
