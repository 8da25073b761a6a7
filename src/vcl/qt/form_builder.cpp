// The Qt side of a form built from its stored description: the font, the
// colours, the window's frame, and how panels and static texts look.
#include <QApplication>
#include <QLabel>
#include <QPalette>

#include "vcl/qt/form_font.h"
#include "vcl/form_loader.h"
#include "vcl/qt/form_widget.h"
#include "vcl/qt/panel_widget.h"
#include "vcl/qt/vcl_internal.h"

namespace vcl {
namespace {

using R = ValueReader;

QColor ReadColor(const dfm::Property& p) {
  if (p.value.kind == dfm::Value::Kind::Integer) {
    // $00BBGGRR
    const int v = R::Int(p, 0, 0xFFFFFF);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  }
  const QPalette pal = QApplication::palette();
  using P = QPalette;
  const auto role = R::Enum<int>(p, {{"clBtnFace", P::Button}, {"clWindow", P::Base},
                                     {"clWindowText", P::WindowText}, {"clBtnText", P::ButtonText},
                                     {"clBlack", -1}, {"clWhite", -2}, {"clGray", -3},
                                     {"clSilver", -4}, {"clRed", -5}, {"clGreen", -6},
                                     {"clBlue", -7}, {"clNavy", -8}, {"clMaroon", -9}});
  if (role >= 0) return pal.color(P::ColorRole(role));
  const QColor fixed[] = {Qt::black,        Qt::white,         QColor(128, 128, 128),
                          QColor(192, 192, 192), QColor(255, 0, 0), QColor(0, 128, 0),
                          QColor(0, 0, 255), QColor(0, 0, 128),  QColor(128, 0, 0)};
  return fixed[-role - 1];
}

Qt::WindowFlags FrameFlags(const FormState& s) {
  Qt::WindowFlags flags = Qt::Window;
  if (s.border == Border::None) return flags | Qt::FramelessWindowHint;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  // Without the system menu there is no close box and no minimise/maximise
  // either; a dialog frame has neither of the two.
  if (s.systemMenu) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    const bool dialog = s.border == Border::Dialog;
    if (s.minimize && !dialog) flags |= Qt::WindowMinimizeButtonHint;
    if (s.maximize && !dialog) flags |= Qt::WindowMaximizeButtonHint;
    if (s.help && (dialog || !(s.minimize || s.maximize))) flags |= Qt::WindowContextHelpButtonHint;
  }
  return flags;
}

class QtFormBuilder final : public FormBuilder {
 public:
  explicit QtFormBuilder(TForm& form) : w_(static_cast<FormWidget*>(form.Widget())) {}

  void Look(TPanel& panel, const PanelLook& look) override {
    auto* w = static_cast<PanelWidget*>(panel.Widget());
    w->SetBevels(look.outer, look.inner, look.bevelWidth);
    w->SetSingleBorder(look.singleBorder);
  }

  void Look(TStaticText& text, const StaticTextLook& look) override {
    auto* label = static_cast<QLabel*>(text.Widget());
    const Qt::Alignment h = look.align == TextAlign::Right    ? Qt::AlignRight
                            : look.align == TextAlign::Center ? Qt::AlignHCenter
                                                              : Qt::AlignLeft;
    label->setAlignment(h | Qt::AlignTop);
    label->setFrameStyle(look.border == TextBorder::Single   ? QFrame::Box | QFrame::Plain
                         : look.border == TextBorder::Sunken ? QFrame::Panel | QFrame::Sunken
                                                             : int(QFrame::NoFrame));
  }

  Size ClientSizeNow() const override { return {w_->width(), w_->height()}; }

  int TextHeight(const FormState& s, int height) override {
    return vcl::TextHeight(DescriptionFont(s.fontName, height));
  }

  void ApplyFont(const FormState& s, int height) override {
    QFont font = DescriptionFont(s.fontName, height);
    font.setBold(s.bold);
    font.setItalic(s.italic);
    font.setUnderline(s.underline);
    font.setStrikeOut(s.strikeOut);
    w_->setFont(font);
  }

  void ApplyWindow(const FormState& s, Size client) override {
    QPalette pal = w_->palette();
    if (s.color) {
      pal.setColor(QPalette::Window, ReadColor(*s.color));
      w_->setAutoFillBackground(true);
    }
    if (s.fontColor && s.fontColor->value.text != "clWindowText")
      for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(role, ReadColor(*s.fontColor));
    w_->setPalette(pal);
    w_->setWindowFlags(FrameFlags(s));
    // A fixed frame: min = max, so the window manager offers no resizing.
    if (s.border == Border::Sizeable) w_->resize(client.width, client.height);
    else w_->setFixedSize(client.width, client.height);
    w_->move(s.left, s.top);
  }

 private:
  FormWidget* w_;
};

}  // namespace

std::unique_ptr<FormBuilder> NewFormBuilder(TForm& form) { return std::make_unique<QtFormBuilder>(form); }

std::string FormDescriptionText(const std::string& className) {
  const char* text = FormDescription(className);
  return text ? text : std::string();
}

AnsiString AnsiFromUtf8(const std::string& utf8) { return utf8; }

}  // namespace vcl
