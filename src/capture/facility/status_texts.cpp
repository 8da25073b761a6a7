/*
 * Turns causes, numbers and recording state into the texts a user reads: Spanish for the status
 * line, English for stderr. CauseText is the shared base: the lines that give a reason build it in
 * through that one function, so a cause reads the same wherever it turns up. The functions keep no
 * state and depend on their arguments alone, so they can be called in any order. Optional parts
 * carry their own separator and are left empty when they don't apply.
 */
#include "capture/facility/status_texts.h"

#include <algorithm>
#include <cmath>

#include "capture/core/pixel_format.h"

namespace cap {
namespace {

// Over the 60 dB range of SoundMeter, six cells make 10 dB each.
constexpr int kMeterCells = 6;

QString FromLocal8(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

}  // namespace

// `holder` matters for CameraBusy alone. The switch has no default, so a compiler that warns about
// unhandled enumerators can point at a new Cause; until it gets a case, it reads as the unexpected
// error at the end.
QString CauseText(Cause cause, const std::string& holder) {
  switch (cause) {
    case Cause::DiskFull: return QStringLiteral("disco lleno");
    case Cause::PermissionDenied: return QStringLiteral("permiso denegado");
    case Cause::NotFound: return QStringLiteral("la carpeta no existe");
    case Cause::CameraLost: return QStringLiteral("cámara desconectada");
    case Cause::NoCamera: return QStringLiteral("sin cámara");
    case Cause::CameraBusy:
      return holder.empty() ? QStringLiteral("cámara ocupada")
                            : QStringLiteral("cámara ocupada por %1").arg(FromLocal8(holder));
    case Cause::NoPicture: return QStringLiteral("no hay imagen capturada");
    case Cause::NoFrames: return QStringLiteral("la cámara no envía imágenes");
    case Cause::NoBandwidth: return QStringLiteral("el bus USB no da para la cámara");
    case Cause::CameraFault: return QStringLiteral("la cámara no contesta");
    case Cause::CameraForbidden: return QStringLiteral("sin permiso para usar la cámara");
    case Cause::NoFormat: return QStringLiteral("sin formato que se pueda mostrar");
    case Cause::Other: break;
  }
  return QStringLiteral("error inesperado");
}

// The texts are string literals, so the caller frees nothing, but it must check for nullptr before
// printing.
const char* Advice(Cause cause) {
  switch (cause) {
    case Cause::CameraForbidden:
      return "this user may not use cameras: add it to the 'video' group "
             "(sudo usermod -aG video $USER, then log out and in again), or log in at the "
             "machine's own seat, which is given its cameras";
    case Cause::NoBandwidth:
      return "the USB bus cannot carry this camera's stream: plug it into another port, away "
             "from other cameras on the same hub";
    case Cause::CameraBusy: return "close the other program that uses the camera, then start it again";
    case Cause::DiskFull: return "free some space on the disk, or save to another one";
    default: return nullptr;
  }
}

// The decimal is chosen before rounding: 7.5 gives "7.5 fps", 14.6 gives "15 fps", and 9.96 still
// gives "10.0 fps".
QString RealRate(double fps) { return QStringLiteral("%1 fps").arg(fps, 0, 'f', fps < 10 ? 1 : 0); }

// Characters every font has: the line is drawn in whatever the system has.
QString SoundMeter(double db) {
  // Rounded up, so anything just above -60 dB lights a bar: -59 gives 0.1, thus one; -25 gives
  // 3.5, thus four. The clamp holds levels above 0 dB at six, and the dots fill the rest, so the
  // meter keeps its length.
  const int lit = std::clamp(int(std::ceil((db + 60) / 60 * kMeterCells)), 0, kMeterCells);
  return QStringLiteral("sonido ") + QString(lit, QLatin1Char('|')) + QString(kMeterCells - lit, QChar(0x00B7));
}

QString FormatLine(const QString& name, const StreamFormat& f, bool lighter) {
  // Three significant digits for the rate: 29.97 shows as 30, 7.5 stays 7.5.
  QString line = QStringLiteral("%1 · %2×%3 %4 · %5 fps")
                     .arg(name)
                     .arg(f.size.width)
                     .arg(f.size.height)
                     .arg(QString::fromLatin1(InfoFor(f.pixel).name))
                     .arg(f.rate.fps(), 0, 'g', 3);
  if (lighter) line += QStringLiteral(" · modo reducido: el bus USB no da para más");
  return line;
}

QString NoCameraLine() { return QStringLiteral("Sin cámara"); }

QString NotAnsweringLine(const QString& driver, const Error& why) {
  // Both texts go in with one arg call, so a percent sign in the driver's name is not taken for a
  // placeholder.
  return QStringLiteral("Sin cámara: %1 no responde (%2)").arg(driver, CauseText(why.cause, why.holder));
}

QString DisconnectedLine() { return QStringLiteral("Cámara desconectada"); }
QString CameraLostLine() { return QStringLiteral("Se perdió la cámara"); }
QString NoPictureLine(Cause cause) { return QStringLiteral("Sin imagen: %1").arg(CauseText(cause)); }
QString NotSavedLine(Cause cause) { return QStringLiteral("Imagen no guardada: %1").arg(CauseText(cause)); }

QString ProgressLine(const RecordingProgress& p) {
  // Whole seconds, cut and not rounded: 61,900,000 µs shows as 01:01. Minutes are not folded into
  // hours, so 3725 s shows as 62:05.
  const std::int64_t s = p.elapsed_us / 1'000'000;
  const QString time =
      QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
  // Once finishing, the line leaves out sound, losses and the hint on how to stop.
  if (p.finishing)
    return QStringLiteral("● %1 · terminando el archivo · %2 fotogramas grabados").arg(time).arg(p.written);
  QString sound;
  // The stall notice shares the sound's slot, and what follows appends to it, so both can show.
  if (p.stalled) sound = CauseText(Cause::NoFrames) + QStringLiteral(" · ");
  // Loss wins over a level that may still be set; with neither, no sound part appears.
  if (p.sound_lost)
    sound += QStringLiteral("sin sonido · ");
  else if (p.sound_db)
    sound += SoundMeter(*p.sound_db) + QStringLiteral(" · ");
  // The disk's trouble is said apart from the camera's: a slow disk is not
  // a slow camera.
  const QString disk = p.disk_behind ? QStringLiteral(" · el disco no da abasto") : QString();
  // The sound comes right after the time: whether the microphone is live
  // must be seen at a glance. The real rate sits by the frame count it
  // explains.
  return QStringLiteral("● %1 · %2%3 fotogramas%4 · %5 perdidos%6 · Esc o clic para detener")
      .arg(time)
      .arg(sound)
      .arg(p.written)
      .arg(p.real_fps ? QStringLiteral(" a ") + RealRate(*p.real_fps) : QString())
      .arg(p.lost)
      .arg(disk);
}

QString RecordedLine(const QString& driver, const RecordingResult& r) {
  QString line = QStringLiteral("%1 · grabados %2 fotogramas, %3 perdidos").arg(driver).arg(r.written).arg(r.dropped);
  if (r.dropped_by_disk)
    line += QStringLiteral(" (%1 porque el disco no daba abasto)").arg(r.dropped_by_disk);
  // Added before the error is looked at: when nothing was written, the whole line is replaced and
  // this goes with it.
  if (r.real_fps) line += QStringLiteral(" · cámara a %1").arg(RealRate(*r.real_fps));
  // A recording that got no frame is not told as one that was cut short.
  if (r.error && r.written == 0)
    line = QStringLiteral("%1 · nada grabado: %2").arg(driver, CauseText(r.error->cause));
  else if (r.error)
    line += QStringLiteral(" · grabación interrumpida: %1").arg(CauseText(r.error->cause));
  else if (r.sound_lost)
    line += QStringLiteral(" · sonido interrumpido");
  return line;
}

std::string DiskLossReport(const RecordingResult& r) {
  if (!r.dropped_by_disk) return {};
  // Half a MiB is added before the shift, so the peak is rounded to the nearest MiB: 1,600,000
  // bytes reads as 2, and 300 KiB as 0.
  return "the disk could not keep up: " + std::to_string(r.dropped_by_disk) +
         " frames left out of the recording (the queue to it held up to " +
         std::to_string((r.queue_peak_bytes + (1 << 19)) >> 20) + " MiB)";
}

}  // namespace cap
