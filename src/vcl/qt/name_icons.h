// Icons and type names for the files a file dialog lists, told from their
// names alone.
#pragma once

#include <QFileIconProvider>
#include <QMimeDatabase>

namespace vcl::detail {

// Qt's own provider opens a file whose name does not tell its type and
// reads its first bytes, on the window's thread, for every file listed: a
// FIFO, a file on a share that stalls or in /proc (kmsg) then holds the
// whole program, dialog and all, until the read returns, which may be
// never. Here nothing but the name is looked at.
class NameOnlyIcons : public QFileIconProvider {
 public:
  QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;

 private:
  QMimeType TypeOf(const QFileInfo& info) const;
  QMimeDatabase types_;
};

}  // namespace vcl::detail
