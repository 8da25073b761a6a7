#include "form_loader.h"

#include <QApplication>
#include <QPalette>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <algorithm>
#include <set>

#include "component_classes.h"
#include "form_font.h"
#include "form_state.h"
#include "form_widget.h"
#include "vcl_internal.h"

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

class Loader {
 public:
  Loader(TForm& form, const std::string& className, const TPublishedTable& published, int dpi)
      : form_(form), reader_(form, className, published), published_(published), dpi_(dpi) {}

  void Load(const dfm::Object& root) {
    binding_.CheckRoot(root);
    form_.Name = root.name;
    form_.Widget()->setObjectName(QString::fromStdString(root.name));
    for (const dfm::Property& p : root.properties) ReadFormProperty(reader_, state_, p, Utf8);
    for (const dfm::Object& child : root.children) Component(child);
    binding_.CheckAllBound(root);
    Finish();
  }

 private:
  static AnsiString Utf8(const std::string& text) { return text; }

  void Component(const dfm::Object& o) {
    const ComponentClass* cls = FindComponentClass(o.className);
    if (!cls) throw dfm::Error(o.line, "unknown class " + o.className + " of '" + o.name + "'");
    if (!o.children.empty())
      throw dfm::Error(o.children.front().line, "'" + o.name + "' (" + o.className + ") cannot hold components");
    if (!names_.insert(o.name).second) throw dfm::Error(o.line, "a second component named '" + o.name + "'");

    TComponent* c = cls->create(form_);  // owned by the form from here on
    c->Name = o.name;
    auto* control = dynamic_cast<TControl*>(c);
    if (control) {
      control->Parent = &form_;
      control->Widget()->setObjectName(QString::fromStdString(o.name));
    }
    // The field first: a component of the wrong class is named as such,
    // not by the first of its properties the field's class lacks.
    binding_.Bind(o, c);
    Placement place;
    for (const dfm::Property& p : o.properties)
      if (!cls->set(reader_, *c, p, place)) R::Fail(p, o.className + " has no property '" + p.name + "'");
    if (cls->isControl) {
      const char* missing = !place.left ? "Left" : !place.top ? "Top" : !place.width ? "Width" : !place.height ? "Height" : nullptr;
      if (missing) throw dfm::Error(o.line, o.className + " '" + o.name + "' has no " + missing);
      control->Widget()->setGeometry(place.rect);
      placed_.push_back({control, place.rect});
    }
  }

  void Finish() {
    FormState& s = state_;
    FormWidget* w = static_cast<FormWidget*>(form_.Widget());

    int fontHeight = s.fontHeight;
    int width = s.clientWidth < 0 ? w->width() : s.clientWidth;
    int height = s.clientHeight < 0 ? w->height() : s.clientHeight;
    QFont font = DescriptionFont(s.fontName, fontHeight);
    if (s.textHeight > 0 && dpi_ != s.pixelsPerInch) {
      // Another screen resolution: the font follows it, and if its text
      // height changes the layout follows the text.
      fontHeight = MulDiv(fontHeight, dpi_, s.pixelsPerInch);
      font = DescriptionFont(s.fontName, fontHeight);
      const int newTextHeight = TextHeight(font);
      if (newTextHeight != s.textHeight) {
        for (auto& [control, rect] : placed_)
          control->Widget()->setGeometry(ScaleEdges(rect, newTextHeight, s.textHeight));
        width = MulDiv(width, newTextHeight, s.textHeight);
        height = MulDiv(height, newTextHeight, s.textHeight);
      }
    }
    font.setBold(s.bold);
    font.setItalic(s.italic);
    font.setUnderline(s.underline);
    font.setStrikeOut(s.strikeOut);
    w->setFont(font);

    QPalette pal = w->palette();
    if (s.color) {
      pal.setColor(QPalette::Window, ReadColor(*s.color));
      w->setAutoFillBackground(true);
    }
    if (s.fontColor && s.fontColor->value.text != "clWindowText")
      for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(role, ReadColor(*s.fontColor));
    w->setPalette(pal);

    Qt::WindowFlags flags = Qt::Window;
    if (s.border == Border::None) {
      flags |= Qt::FramelessWindowHint;
    } else {
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      // Without the system menu there is no close box and no
      // minimise/maximise either; a dialog frame has neither of the two.
      if (s.systemMenu) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        const bool dialog = s.border == Border::Dialog;
        if (s.minimize && !dialog) flags |= Qt::WindowMinimizeButtonHint;
        if (s.maximize && !dialog) flags |= Qt::WindowMaximizeButtonHint;
        if (s.help && (dialog || !(s.minimize || s.maximize))) flags |= Qt::WindowContextHelpButtonHint;
      }
    }
    w->setWindowFlags(flags);
    if (s.border == Border::Sizeable) {
      w->resize(width, height);
    } else {
      // min = max: the window manager offers no resizing.
      w->setFixedSize(width, height);
    }
    w->move(s.left, s.top);
  }

  TForm& form_;
  ValueReader reader_;
  const TPublishedTable& published_;
  int dpi_;
  FormState state_;
  FieldBinding binding_{reader_, published_};
  std::set<std::string> names_;
  std::vector<std::pair<TControl*, QRect>> placed_;
};

}  // namespace

void LoadForm(TForm& form, const std::string& className, std::string_view text,
              const TPublishedTable& published, int screenDpi) {
  try {
    Loader(form, className, published, screenDpi).Load(dfm::Parse(text));
  } catch (const dfm::Error& e) {
    throw Exception("The stored description of " + className + ", line " + std::to_string(e.line) + ": " +
                    e.what());
  }
}

}  // namespace vcl
