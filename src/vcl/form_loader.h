// Builds a form from its stored description, the same for every back end:
// creates its components by class name, sets their properties, binds fields
// and handlers through the form's published table, and lays the window out
// for the screen. The back end's FormBuilder makes the native calls.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vcl/form_state.h"
#include "vcl/impl_base.h"

namespace vcl {

struct Size {
  int width = 0, height = 0;
};

struct PanelLook {
  Bevel outer = Bevel::Raised, inner = Bevel::None;
  int bevelWidth = 1;
  bool singleBorder = false;
};

enum class TextAlign { Left, Right, Center };
enum class TextBorder { None, Single, Sunken };
struct StaticTextLook {
  TextAlign align = TextAlign::Left;
  TextBorder border = TextBorder::None;
};

class FormBuilder {
 public:
  virtual ~FormBuilder() = default;
  virtual void Look(TPanel& panel, const PanelLook& look) = 0;
  virtual void Look(TStaticText& text, const StaticTextLook& look) = 0;
  // What a form keeps when its description gives no client size.
  virtual Size ClientSizeNow() const = 0;
  // The height of "0" in the description's font at `height`: what the
  // description's TextHeight recorded on its screen.
  virtual int TextHeight(const FormState& s, int height) = 0;
  virtual void ApplyFont(const FormState& s, int height) = 0;
  // Frame, colours, client size and place.
  virtual void ApplyWindow(const FormState& s, Size client) = 0;
};

// The back end's.
std::unique_ptr<FormBuilder> NewFormBuilder(TForm& form);
// The description of `className`: registered by the program's build, or
// where the back end's platform keeps it; empty when there is none.
std::string FormDescriptionText(const std::string& className);

// number * numerator / denominator, rounded half away from zero; -1 for a
// zero denominator, as the platform's.
int MulDiv(int number, int numerator, int denominator);
// Scales the four edges, so neighbouring controls stay neighbours.
Bounds ScaleEdges(const Bounds& b, int numerator, int denominator);

// Throws Exception naming the description's line of the first problem.
void LoadForm(TForm& form, const std::string& className, std::string_view text,
              const TPublishedTable& published, int screenDpi);

}  // namespace vcl
