#include "capture/facility/capture_window.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "avicap.h"
#include "capture/facility/input_guard.h"
#include "capture/core/pixel_format.h"
#include "capture/drivers/decode.h"
#include "capture/facility/status_texts.h"

namespace cap {
namespace {

QString FromLocal8(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

void Report(const std::string& what) { std::fprintf(stderr, "brovelta: %s\n", what.c_str()); }

void ReportWithAdvice(const std::string& what, Cause cause) {
  Report(what);
  if (const char* advice = Advice(cause)) Report(advice);
}

constexpr int kStatusFlags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap;

// The bar along the bottom that the status sits in over a live picture: as
// many lines as the text needs, since the end of a status ("grabación
// interrumpida") is often what matters most.
QRect StatusBar(const QWidget& w, const QString& status) {
  const QRect text = w.fontMetrics().boundingRect(QRect(0, 0, w.width() - 12, w.height()), kStatusFlags, status);
  const int bar = std::min(w.height(), text.height() + 6);
  return QRect(0, w.height() - bar, w.width(), bar);
}

}  // namespace

CaptureWindow::CaptureWindow(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  status_ = NoCameraLine();
  frame_final_.setSingleShot(true);
  frame_final_.setInterval(0);
  connect(&frame_final_, &QTimer::timeout, this, [this] { session_.PrepareSave(); });
}

CaptureWindow::~CaptureWindow() { win::SetTarget(handle_, nullptr); }

LRESULT CaptureWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Nothing may unwind through SendMessageA into the caller's event loop.
  try {
    switch (msg) {
      case WM_CAP_DRIVER_CONNECT: return Connect(wParam);
      case WM_CAP_DRIVER_DISCONNECT: return Disconnect();
      case WM_CAP_GRAB_FRAME: return Grab();
      case WM_CAP_FILE_SAVEDIBA: return SaveDib(lParam);
      case WM_CAP_FILE_SET_CAPTURE_FILEA: return SetCaptureFile(lParam);
      case WM_CAP_SEQUENCE: return Sequence();
      default: return 0;
    }
  } catch (const std::exception& e) {
    Report(std::string("capture message ") + std::to_string(msg) + " failed: " + e.what());
  } catch (...) {
    Report("capture message " + std::to_string(msg) + " failed");
  }
  return FALSE;
}

LRESULT CaptureWindow::Connect(WPARAM index) {
  if (index > 9) return FALSE;
  auto connected = session_.Connect(index);
  if (!connected) {
    const Error& e = connected.error();
    ReportWithAdvice("cannot connect capture driver " + std::to_string(index) + ": " + e.message, e.cause);
    ShowStatus(session_.DriverName().empty() ? NoCameraLine()
                                             : NotAnsweringLine(FromLocal8(session_.DriverName()), e));
    return FALSE;
  }
  stall_told_ = false;
  format_line_ = FormatLine();
  ShowStatus(format_line_);
  return TRUE;
}

QString CaptureWindow::FormatLine() const {
  if (!session_.Format()) return {};
  return cap::FormatLine(FromLocal8(session_.DriverName()), *session_.Format(), session_.Lighter());
}

void CaptureWindow::RefreshFormatLine() {
  if (!session_.Connected() || session_.Lost()) return;
  const QString line = FormatLine();
  if (line == format_line_ && !stall_told_) return;
  format_line_ = line;
  stall_told_ = false;
  ShowStatus(line);
}

LRESULT CaptureWindow::Disconnect() {
  if (!session_.Disconnect()) return FALSE;
  ShowStatus(DisconnectedLine());
  return TRUE;
}

LRESULT CaptureWindow::Grab() {
  if (!session_.Connected()) return FALSE;
  const bool was_lost = session_.Lost();
  const auto grabbed = session_.Grab();
  if (grabbed) {
    frame_final_.start();
    RefreshFormatLine();
    return TRUE;
  }
  // Said once: a burst against an unplugged camera must not flood.
  if (session_.Lost() && !was_lost) {
    Report(grabbed.error().message);
    ShowStatus(grabbed.error().cause == Cause::CameraLost ? CameraLostLine() : NoPictureLine(grabbed.error().cause));
  } else if (!session_.Lost() && !stall_told_) {
    // A camera that stops sending without an error is told as soon as a
    // grab has waited for it in vain; its format line comes back with its
    // frames.
    stall_told_ = true;
    Report(grabbed.error().message);
    ShowStatus(NoPictureLine(Cause::NoFrames));
  }
  return FALSE;
}

LRESULT CaptureWindow::SaveDib(LPARAM lParam) {
  const char* path = reinterpret_cast<const char*>(lParam);
  if (!path || !*path) return FALSE;
  if (!session_.Connected()) {
    Report(std::string("nothing to save in ") + path + ": no camera connected");
    return FALSE;
  }
  auto saved = session_.SaveCurrent(path);
  if (!saved) {
    Report(saved.error().message);
    ShowStatus(NotSavedLine(saved.error().cause));
    return FALSE;
  }
  return TRUE;
}

LRESULT CaptureWindow::SetCaptureFile(LPARAM lParam) {
  const char* path = reinterpret_cast<const char*>(lParam);
  if (!path || !*path) return FALSE;
  session_.SetCaptureFile(path);
  return TRUE;
}

LRESULT CaptureWindow::Sequence() {
  // Input to the program is held off while recording; a close request for
  // the top-level window stops it and goes on once it is over.
  InputGuard guard(window());
  recording_ = true;
  const RecordingResult r = session_.Record(guard);
  recording_ = false;
  frame_final_.start();
  format_line_ = FormatLine();
  if (!r.sound_problem.empty()) Report(r.sound_problem);
  if (r.error) Report(r.error->message);
  if (const std::string disk = DiskLossReport(r); !disk.empty()) Report(disk);
  const QString line = RecordedLine(FromLocal8(session_.DriverName()), r);
  ShowStatus(line);
  return r.complete() ? TRUE : FALSE;
}

void CaptureWindow::ShowPicture(const LivePicture& picture) {
  if (picture.empty()) return;
  // Fitted to the window once here rather than on every repaint (the status
  // line repaints too), straight from the session's buffer, which it reuses
  // for the next frame; into the same pixels as last time when the size
  // holds, as it does all through a burst or a recording.
  const QSize from(picture.size.width, picture.size.height);
  const QSize fit = from.scaled(size(), Qt::KeepAspectRatio);
  if (fit.isEmpty()) return;
  const bool same_place = !shown_.isNull() && shown_.size() == fit;
  if (shown_.size() != fit || shown_.format() != QImage::Format_RGB32) shown_ = QImage(fit, QImage::Format_RGB32);
  if (fit == from) {
    for (int y = 0; y < fit.height(); ++y)
      std::memcpy(shown_.scanLine(y), picture.pixels.data() + y * picture.stride(), picture.stride());
  } else {
    ScalePicture(picture, {fit.width(), fit.height()}, shown_.bits(), int(shown_.bytesPerLine()));
  }
  // The bars around a picture that took the place of one of its size stay
  // as they are. A recording tells its status right after each picture and
  // lets the events run right after that: both reach the screen in one
  // paint then. A burst runs no events between its grabs, so each picture
  // is painted at once.
  const QRect area =
      same_place ? QRect(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit) : rect();
  if (recording_)
    update(area);
  else if (isVisible())
    repaint(area);
}

void CaptureWindow::ShowProgress(const RecordingProgress& p) {
  // Told four times a second, frames or not; while a camera holds back its
  // frames most of those say what is already shown.
  const QString line = ProgressLine(p);
  if (line != status_) ShowStatus(line);
}

void CaptureWindow::ShowStatus(const QString& text) {
  // Over a live picture only the bar the status sits in changes: the old
  // bar and the new one are repainted, not the picture under them, which
  // the status line would otherwise redraw and send to the screen four
  // times a second all through a recording.
  const bool over_live = !shown_.isNull() && session_.Connected() && !session_.Lost() && !status_.isEmpty();
  const QRect before = bar_;
  status_ = text;
  bar_ = StatusBar(*this, status_);
  // Screen readers read the state from here, as they cannot from pixels.
  setAccessibleDescription(text);
  if (!isVisible()) return;
  if (!over_live || text.isEmpty())
    repaint();
  else if (recording_)
    update(before.united(bar_));
  else
    repaint(before.united(bar_));
}

void CaptureWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor background(16, 16, 16);
  const bool live = session_.Connected() && !session_.Lost();
  if (shown_.isNull()) {
    p.fillRect(rect(), background);
  } else {
    QSize fit = shown_.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
    // Only around the picture: under it every pixel is drawn over.
    for (const QRect& r : QRegion(rect()).subtracted(target)) p.fillRect(r, background);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, shown_);
    // A picture from a camera that is no longer there is kept, but dimmed,
    // so it is not taken for a live one.
    if (!live) p.fillRect(target, QColor(0, 0, 0, 150));
  }
  if (status_.isEmpty()) return;
  p.setPen(Qt::white);
  if (shown_.isNull() || !live) {
    // Nothing live to show: the state itself is the picture.
    p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, status_);
    return;
  }
  // Made for the size the window has now (it may have had none when the
  // status was set).
  if (bar_.width() != width() || bar_.bottom() != height() - 1) bar_ = StatusBar(*this, status_);
  const QRect line = bar_;
  p.fillRect(line, QColor(0, 0, 0, 160));
  p.drawText(line.adjusted(6, 3, -6, -3), kStatusFlags, status_);
}

}  // namespace cap
