// Answering modal dialogs from inside their own loops, as a person would:
// the answer is queued before the call that blocks, and runs once the
// dialog is on screen. Answers only look and act; the test asserts after
// the dialog has closed, so a failed check can never leave one open.
#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

// Answers still waiting when a test ends are dropped, not left to fire
// into the next one: every test's init() calls ForgetPendingAnswers().
inline int& AnswerGeneration() {
  static int generation = 0;
  return generation;
}
inline void ForgetPendingAnswers() { ++AnswerGeneration(); }

// Runs `answer` on the next modal dialog shown above `below` (null: any).
inline void WhenModal(std::function<void(QWidget*)> answer, const QWidget* below = nullptr,
                      int triesLeft = 500, int generation = AnswerGeneration()) {
  QTimer::singleShot(10, [answer, below, triesLeft, generation] {
    if (generation != AnswerGeneration()) return;
    QWidget* w = QApplication::activeModalWidget();
    if (w && w != below && w->isVisible())
      answer(w);
    else if (triesLeft > 0)
      WhenModal(answer, below, triesLeft - 1, generation);
    else
      qWarning("WhenModal: no dialog opened");
  });
}

inline QLineEdit* NameEdit(QFileDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }

inline QPushButton* SaveButton(QFileDialog* d) {
  auto* box = d->findChild<QDialogButtonBox*>("buttonBox");
  for (QAbstractButton* b : box->buttons()) {
    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(b);
  }
  return nullptr;
}

// Types `name` into the file name box and presses Save.
inline void TypeAndSave(QWidget* w, const QString& name) {
  auto* d = qobject_cast<QFileDialog*>(w);
  NameEdit(d)->setText(name);
  SaveButton(d)->click();
}

// What a message box showed, read before it is answered.
struct BoxSeen {
  bool seen = false;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QString defaultButton, escapeButton;
  QRect frame;
  bool appModal = false;
};

inline BoxSeen Read(QWidget* w) {
  BoxSeen s;
  auto* box = qobject_cast<QMessageBox*>(w);
  if (!box) return s;
  s.seen = true;
  s.title = box->windowTitle();
  s.text = box->text();
  s.icon = box->icon();
  for (QAbstractButton* b : box->buttons()) s.buttons << b->text();
  if (box->defaultButton()) s.defaultButton = box->defaultButton()->text();
  if (box->escapeButton()) s.escapeButton = box->escapeButton()->text();
  s.frame = box->frameGeometry();
  s.appModal = box->windowModality() == Qt::ApplicationModal;
  return s;
}

// Reads the box opening above `below`, then presses its Enter button.
inline void ReadAndDismiss(BoxSeen* seen, const QWidget* below) {
  WhenModal(
      [seen](QWidget* w) {
        *seen = Read(w);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
          if (box->defaultButton()) box->defaultButton()->click();
          else box->reject();
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
          d->reject();
        }
      },
      below);
}
