#include "vcl/qt/form_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <cmath>
#include <cstdlib>

namespace vcl {
namespace {

// Debian's fonts-wine: the same bitmap face the program was laid out with.
constexpr const char* kWineSansSerif = "/usr/share/wine/fonts/ms_sans_serif.ttf";

void EnsureFamily(const QString& family) {
  static bool tried = false;
  if (tried || family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) != 0) return;
  tried = true;
  if (!QFontDatabase::hasFamily(family)) QFontDatabase::addApplicationFont(QString::fromLatin1(kWineSansSerif));
}

}  // namespace

QFont DescriptionFont(const std::string& name, int height) {
  const QString family = QString::fromStdString(name);
  EnsureFamily(family);
  QFont font(family);
  // When the family is missing, the system's sans face stands in.
  font.setStyleHint(QFont::SansSerif);
  // A positive (cell) height is taken as the character height: close
  // enough for the few descriptions that use it.
  font.setPixelSize(std::max(1, std::abs(height)));
  return font;
}

int TextHeight(const QFont& font) {
  // The platform measures a line's cell, ascent plus descent, whatever the
  // glyph: QFontMetrics::height(), not the glyph's own bounding box.
  return QFontMetrics(font).height();
}

}  // namespace vcl
