// Builds a form from its stored description: creates its components by class
// name, sets their properties, binds fields and handlers through the form's
// published table, and lays the window out for the screen.
#pragma once

#include <string>
#include <string_view>

class TForm;
class TPublishedTable;

namespace vcl {

// Throws Exception naming the description's line of the first problem.
void LoadForm(TForm& form, const std::string& className, std::string_view text,
              const TPublishedTable& published, int screenDpi);

}  // namespace vcl
