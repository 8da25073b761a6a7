#include "vcl/qt/panel_widget.h"

#include <QPainter>
#include <QResizeEvent>
#include <qdrawutil.h>

namespace vcl {

PanelWidget::PanelWidget(QWidget* parent) : QFrame(parent) {
  // The face is the button colour, as the platform paints panels.
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  setPalette(p);
  setFocusPolicy(Qt::NoFocus);
  UpdateFrame();
}

void PanelWidget::SetBevels(Bevel outer, Bevel inner, int width) {
  outer_ = outer;
  inner_ = inner;
  width_ = width < 0 ? 0 : width;
  UpdateFrame();
}

void PanelWidget::SetSingleBorder(bool single) {
  single_ = single;
  UpdateFrame();
}

void PanelWidget::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void PanelWidget::UpdateFrame() {
  // The outer bevel is QFrame's own panel frame; a single border goes
  // round it and the inner bevel inside it.
  if (outer_ == Bevel::None || width_ == 0) {
    setFrameStyle(QFrame::NoFrame);
  } else {
    setFrameStyle(QFrame::Panel | (outer_ == Bevel::Raised ? QFrame::Raised : QFrame::Sunken));
    setLineWidth(width_);
  }
  setFrameRect(single_ ? rect().adjusted(1, 1, -1, -1) : QRect());
  update();
}

void PanelWidget::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  if (single_) setFrameRect(rect().adjusted(1, 1, -1, -1));
}

void PanelWidget::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter p(this);
  if (single_) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  const int fw = frameWidth();
  QRect r = frameRect().adjusted(fw, fw, -fw, -fw);
  if (inner_ != Bevel::None && width_ > 0) {
    qDrawShadePanel(&p, r, palette(), inner_ == Bevel::Lowered, width_, nullptr);
    r.adjust(width_, width_, -width_, -width_);
  }
  if (!caption_.isEmpty()) {
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, caption_);
  }
}

}  // namespace vcl
