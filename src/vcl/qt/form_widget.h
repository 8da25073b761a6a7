// The window behind a TForm: its client area is the widget itself.
#pragma once

#include <QWidget>

class TForm;

namespace vcl {

class FormWidget : public QWidget {
 public:
  explicit FormWidget(TForm& form);
  TForm& Form() const { return form_; }
  // Keeps a fixed-size window fixed at the new size.
  void SetClientSize(QSize size);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TForm& form_;
};

}  // namespace vcl
