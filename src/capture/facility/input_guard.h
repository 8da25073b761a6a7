// While a recording runs, input to the program is swallowed; Esc or a mouse
// button asks the recording to stop. The key or click that stopped it is
// consumed whole: its release is eaten too, after the recording has ended.
#pragma once

#include <QObject>

namespace cap {

class InputGuard final : public QObject {
 public:
  InputGuard();
  ~InputGuard() override;
  bool StopRequested() const { return stop_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool stop_ = false;
  int stop_key_ = 0;       // key whose release is still to come
  int stop_buttons_ = 0;   // mouse buttons whose release is still to come
};

}  // namespace cap
