#include "vcl/form_state.h"

#include <algorithm>

namespace vcl {

void FieldBinding::CheckRoot(const dfm::Object& root) const {
  if (root.className != r_.className())
    throw dfm::Error(root.line, "the description is of " + root.className + ", not of " + r_.className());
}

void FieldBinding::Bind(const dfm::Object& o, TComponent* c) {
  const TPublishedTable::FieldEntry* field = published_.FindField(o.name);
  if (!field) throw dfm::Error(o.line, r_.className() + " publishes no field '" + o.name + "'");
  if (!field->assign(r_.form(), c))
    throw dfm::Error(o.line, "the field '" + o.name + "' of " + r_.className() + " cannot hold a " + o.className);
  bound_.insert(o.name);
}

void FieldBinding::CheckAllBound(const dfm::Object& root) const {
  for (const auto& field : published_.Fields())
    if (!bound_.count(field.name))
      throw dfm::Error(root.line, r_.className() + " publishes the field '" + field.name +
                                      "', but the description has no component of that name");
}

void ReadFormProperty(const ValueReader& r, FormState& s, const dfm::Property& p,
                      AnsiString (*text)(const std::string& utf8)) {
  using R = ValueReader;
  const std::string& n = p.name;
  TForm& form = r.form();
  if (n == "Left") s.left = R::Int(p);
  else if (n == "Top") s.top = R::Int(p);
  else if (n == "Caption") form.Caption = text(R::String(p));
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
    s.color = p;
  } else if (n == "Font.Charset") {
    // The text is Unicode: a charset chooses nothing here, but it must
    // still be one.
    if (p.value.kind == dfm::Value::Kind::Integer) R::Int(p, 0, 255);
    else if (R::Identifier(p).find("_CHARSET") == std::string::npos) R::Fail(p, "'" + p.value.text + "' is not a charset");
  } else if (n == "Font.Color") {
    s.fontColor = p;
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
  } else if (n == "OnClose") form.OnClose = r.Close(p);
  else if (n == "OnCreate") form.OnCreate = r.Notify(p);
  else if (n == "PixelsPerInch") s.pixelsPerInch = R::Int(p, 1);
  else if (n == "TextHeight") s.textHeight = R::Int(p, 1);
  else if (n == "ShowHint") form.ShowHint = R::Bool(p);
  else R::Fail(p, "a form has no property '" + n + "'");
}

}  // namespace vcl
