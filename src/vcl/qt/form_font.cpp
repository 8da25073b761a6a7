#include "vcl/qt/form_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <cmath>
#include <cstdlib>

namespace vcl {
namespace {

// Debian's fonts-wine: the same bitmap face the program was laid out with.
constexpr const char* kWineSansSerif = "/usr/share/wine/fonts/ms_sans_serif.ttf";
constexpr const char* kWineFamily = "MS Sans Serif";

enum class Wine { NotWanted, Wanted, Looked };

Wine& WineFamily() {
  static Wine state = Wine::NotWanted;
  return state;
}

}  // namespace

void LoadDescriptionFonts() {
  if (WineFamily() != Wine::Wanted) return;
  WineFamily() = Wine::Looked;
  // hasFamily reads the whole system font list: the cost a first paint pays anyway.
  if (!QFontDatabase::hasFamily(QString::fromLatin1(kWineFamily))) QFontDatabase::addApplicationFont(QString::fromLatin1(kWineSansSerif));
}

QFont DescriptionFont(const std::string& name, int height) {
  const QString family = QString::fromStdString(name);
  if (WineFamily() == Wine::NotWanted && family.compare(QLatin1String(kWineFamily), Qt::CaseInsensitive) == 0)
    WineFamily() = Wine::Wanted;
  QFont font(family);
  // When the family is missing, the system's sans face stands in.
  font.setStyleHint(QFont::SansSerif);
  // A positive (cell) height is taken as the character height: close
  // enough for the few descriptions that use it.
  font.setPixelSize(std::max(1, std::abs(height)));
  return font;
}

int TextHeight(const QFont& font) {
  // Measured, so the family must be there now, not at the first paint.
  LoadDescriptionFonts();
  // The platform measures a line's cell, ascent plus descent, whatever the
  // glyph: QFontMetrics::height(), not the glyph's own bounding box.
  return QFontMetrics(font).height();
}

}  // namespace vcl
