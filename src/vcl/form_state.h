// A form's own lines in its stored description, read the same for every
// back end and applied by each once all the components are read, as the
// platform does.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "vcl/description_values.h"

namespace vcl {

enum class Border { None, Single, Sizeable, Dialog };

struct FormState {
  Border border = Border::Sizeable;
  bool systemMenu = true, minimize = true, maximize = true, help = false;
  int left = 0, top = 0;  // of the window's frame
  int clientWidth = -1, clientHeight = -1;
  std::string fontName = "MS Sans Serif";
  int fontHeight = -11;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  // Colours as written: what a colour name means is the toolkit's.
  std::optional<dfm::Property> color, fontColor;
  int pixelsPerInch = 96;
  int textHeight = 0;
};

// Reads one of the form's lines into `s`, or onto the form itself (Caption,
// ShowHint, OnCreate, OnClose); `text` turns a description's UTF-8 string
// into the layer's. Throws dfm::Error for a line no form has.
void ReadFormProperty(const ValueReader& r, FormState& s, const dfm::Property& p,
                      AnsiString (*text)(const std::string& utf8));

// What every loader checks around its toolkit's own work: the description
// is of the form's class, each component fills a published field of a class
// that can hold it, and every published field is filled.
class FieldBinding {
 public:
  FieldBinding(const ValueReader& r, const TPublishedTable& published) : r_(r), published_(published) {}
  void CheckRoot(const dfm::Object& root) const;
  void Bind(const dfm::Object& o, TComponent* c);
  void CheckAllBound(const dfm::Object& root) const;

 private:
  const ValueReader& r_;
  const TPublishedTable& published_;
  std::set<std::string> bound_;
};

}  // namespace vcl
