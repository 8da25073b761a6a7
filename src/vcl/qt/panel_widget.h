// The widget behind TPanel: a button-face area framed by an outer and an
// inner bevel, with its caption centred.
#pragma once

#include <QFrame>
#include <QString>

#include "vcl/impl_base.h"

namespace vcl {

class PanelWidget : public QFrame {
 public:
  explicit PanelWidget(QWidget* parent = nullptr);
  void SetBevels(Bevel outer, Bevel inner, int width);
  void SetSingleBorder(bool single);
  void SetCaption(const QString& caption);
  Bevel outer() const { return outer_; }
  Bevel inner() const { return inner_; }
  int bevelWidth() const { return width_; }
  bool singleBorder() const { return single_; }
  QString caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateFrame();
  Bevel outer_ = Bevel::Raised;
  Bevel inner_ = Bevel::None;
  int width_ = 1;
  bool single_ = false;
  QString caption_;
};

}  // namespace vcl
