/*
 * Sends a path or address to the replacement opener if one is set, otherwise to Qt's desktop
 * services.
 */
#include "controls/shell_open.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace ui {
namespace {
// The function-local static is built on first use, so the opener can be set even during static
// initialisation.
std::function<bool(const std::string&)>& Opener() {
  static std::function<bool(const std::string&)> opener;
  return opener;
}
}  // namespace

bool ShellOpen(const std::string& pathOrUrl) {
  if (pathOrUrl.empty()) return false;
  if (Opener()) return Opener()(pathOrUrl);
  const QString text = QString::fromUtf8(pathOrUrl.c_str());
  const QUrl url = text.contains(QStringLiteral("://")) ? QUrl(text) : QUrl::fromLocalFile(text);
  return QDesktopServices::openUrl(url);
}

void SetShellOpener(std::function<bool(const std::string&)> opener) { Opener() = std::move(opener); }

}  // namespace ui
