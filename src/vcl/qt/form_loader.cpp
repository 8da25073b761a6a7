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
#include "form_widget.h"
#include "vcl_internal.h"

namespace vcl {
namespace {

using R = ValueReader;

std::string Demangle(const std::type_info& t) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : t.name();
}

enum class Border { None, Single, Sizeable, Dialog };

// What the form's own lines say, applied once all of them and all the
// components are read, as the platform does.
struct FormState {
  Border border = Border::Sizeable;
  bool systemMenu = true, minimize = true, maximize = true, help = false;
  int left = 0, top = 0;  // of the window's frame
  int clientWidth = -1, clientHeight = -1;
  std::string fontName = "MS Sans Serif";
  int fontHeight = -11;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  bool hasColor = false, hasFontColor = false;
  QColor color, fontColor;
  int pixelsPerInch = 96;
  int textHeight = 0;
};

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
    if (root.className != reader_.className())
      throw dfm::Error(root.line, "the description is of " + root.className + ", not of " + reader_.className());
    form_.Name = root.name;
    form_.Widget()->setObjectName(QString::fromStdString(root.name));
    for (const dfm::Property& p : root.properties) FormProperty(p);
    for (const dfm::Object& child : root.children) Component(child);
    for (const auto& field : published_.Fields())
      if (!bound_.count(field.name))
        throw dfm::Error(root.line, reader_.className() + " publishes the field '" + field.name +
                                        "', but the description has no component of that name");
    Finish();
  }

 private:
  void FormProperty(const dfm::Property& p) {
    const std::string& n = p.name;
    FormState& s = state_;
    if (n == "Left") s.left = R::Int(p);
    else if (n == "Top") s.top = R::Int(p);
    else if (n == "Caption") form_.Caption = R::String(p);
    else if (n == "ClientWidth") s.clientWidth = R::Int(p, 0);
    else if (n == "ClientHeight") s.clientHeight = R::Int(p, 0);
    else if (n == "BorderStyle")
      s.border = R::Enum<Border>(p, {{"bsNone", Border::None}, {"bsSingle", Border::Single},
                                     {"bsSizeable", Border::Sizeable}, {"bsDialog", Border::Dialog}});
    else if (n == "BorderIcons") {
      const auto icons = R::Set(p, {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"});
      auto has = [&](const char* i) { return std::find(icons.begin(), icons.end(), i) != icons.end(); };
      s.systemMenu = has("biSystemMenu");
      s.minimize = has("biMinimize");
      s.maximize = has("biMaximize");
      s.help = has("biHelp");
    } else if (n == "Color") {
      s.color = ReadColor(p);
      s.hasColor = true;
    } else if (n == "Font.Charset") {
      // The text is Unicode: a charset chooses nothing here, but it must
      // still be one.
      if (p.value.kind == dfm::Value::Kind::Integer) R::Int(p, 0, 255);
      else if (R::Identifier(p).find("_CHARSET") == std::string::npos) R::Fail(p, "'" + p.value.text + "' is not a charset");
    } else if (n == "Font.Color") {
      s.fontColor = ReadColor(p);
      s.hasFontColor = p.value.text != "clWindowText";
    } else if (n == "Font.Height") {
      s.fontHeight = R::Int(p, -1000, 1000);
      if (s.fontHeight == 0) R::Fail(p, "Font.Height may not be 0");
    } else if (n == "Font.Name") s.fontName = R::String(p);
    else if (n == "Font.Style") {
      const auto style = R::Set(p, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
      auto has = [&](const char* i) { return std::find(style.begin(), style.end(), i) != style.end(); };
      s.bold = has("fsBold");
      s.italic = has("fsItalic");
      s.underline = has("fsUnderline");
      s.strikeOut = has("fsStrikeOut");
    } else if (n == "OnClose") form_.OnClose = reader_.Close(p);
    else if (n == "OnCreate") form_.OnCreate = reader_.Notify(p);
    else if (n == "PixelsPerInch") s.pixelsPerInch = R::Int(p, 1);
    else if (n == "TextHeight") s.textHeight = R::Int(p, 1);
    else if (n == "ShowHint") form_.ShowHint = R::Bool(p);
    else R::Fail(p, "a form has no property '" + n + "'");
  }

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
    Bind(o, c);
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

  void Bind(const dfm::Object& o, TComponent* c) {
    const TPublishedTable::FieldEntry* field = published_.FindField(o.name);
    if (!field) throw dfm::Error(o.line, reader_.className() + " publishes no field '" + o.name + "'");
    if (!field->assign(form_, c))
      throw dfm::Error(o.line, "the field '" + o.name + "' of " + reader_.className() + " is a " +
                                   Demangle(*field->type) + "*, which cannot hold a " + o.className);
    bound_.insert(o.name);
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
    if (s.hasColor) {
      pal.setColor(QPalette::Window, s.color);
      w->setAutoFillBackground(true);
    }
    if (s.hasFontColor)
      for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) pal.setColor(role, s.fontColor);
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
  std::set<std::string> names_, bound_;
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
