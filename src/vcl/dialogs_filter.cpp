// The platform writes a dialog's file types as "Description|*.a;*.b|...";
// its own dialog takes them as pairs, Qt wants one "Description (*.a *.b)"
// string per type and takes the patterns from the parentheses at its end.
#include <sstream>

#include "vcl/vcl_dialogs.h"

namespace {

std::vector<AnsiString> Split(const AnsiString& text, char sep) {
  std::vector<AnsiString> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  if (!text.empty() && text.back() == sep) parts.push_back("");
  return parts;
}

AnsiString Trim(const AnsiString& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == AnsiString::npos) return "";
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Patterns in either separator, blanks dropped.
std::vector<AnsiString> Patterns(const AnsiString& list) {
  std::vector<AnsiString> out;
  AnsiString spaced = list;
  for (char& c : spaced) if (c == ';') c = ' ';
  for (const AnsiString& p : Split(spaced, ' ')) {
    if (!Trim(p).empty()) out.push_back(Trim(p));
  }
  return out;
}

AnsiString Join(const std::vector<AnsiString>& items) {
  AnsiString out;
  for (const AnsiString& s : items) out += (out.empty() ? "" : " ") + s;
  return out;
}

}  // namespace

namespace vcl::detail {

std::vector<FilterEntry> FilterEntries(const AnsiString& filter) {
  std::vector<FilterEntry> entries;
  const std::vector<AnsiString> parts = Split(filter, '|');
  // A description without its pattern list is dropped, as the platform does.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    const std::vector<AnsiString> patterns = Patterns(parts[i + 1]);
    if (patterns.empty()) continue;
    AnsiString joined;
    for (const AnsiString& p : patterns) joined += (joined.empty() ? "" : ";") + p;
    entries.push_back({Trim(parts[i]), joined});
  }
  return entries;
}

std::vector<AnsiString> QtNameFilters(const AnsiString& filter) {
  std::vector<AnsiString> filters;
  for (const FilterEntry& entry : FilterEntries(filter)) {
    const AnsiString& description = entry.description;
    const std::vector<AnsiString> patterns = Patterns(entry.patterns);
    const AnsiString qtPatterns = "(" + Join(patterns) + ")";
    // Descriptions usually repeat their patterns already, "Bitmap (*.bmp)":
    // when the trailing parentheses hold exactly the pattern list, Qt can
    // read them as they are; otherwise Qt would filter by whatever the
    // description happens to say, so the real list is appended.
    AnsiString shown = description;
    const auto open = description.rfind('(');
    if (!description.empty() && description.back() == ')' && open != AnsiString::npos &&
        Patterns(description.substr(open + 1, description.size() - open - 2)) == patterns) {
      const AnsiString name = Trim(description.substr(0, open));
      shown = name.empty() ? qtPatterns : name + " " + qtPatterns;
    } else if (description.empty()) {
      shown = Join(patterns);
    } else {
      shown = description + " " + qtPatterns;
    }
    filters.push_back(shown);
  }
  return filters;
}

}  // namespace vcl::detail
