#include "vcl/qt/name_icons.h"

namespace vcl::detail {

// What the name says; application/octet-stream when it says nothing.
QMimeType NameOnlyIcons::TypeOf(const QFileInfo& info) const {
  return types_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

// What the file is (folder, file, link) comes from the listing's own stat,
// already made away from the window's thread; what it holds, from its name.
QIcon NameOnlyIcons::icon(const QFileInfo& info) const {
  if (info.isDir()) return QIcon::fromTheme("folder", icon(Folder));
  if (!info.isFile()) return icon(File);
  const QMimeType type = TypeOf(info);
  return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), icon(File)));
}

QString NameOnlyIcons::type(const QFileInfo& info) const {
  // Folders, drives and special files are told by the base from the stat.
  if (!info.isFile()) return QFileIconProvider::type(info);
  const QMimeType type = TypeOf(info);
  return type.comment().isEmpty() ? type.name() : type.comment();
}

}  // namespace vcl::detail
