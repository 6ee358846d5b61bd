#pragma once
// The HTML builder's preview: a web engine view of a local page, scripts off, where the
// engine can run here (its library loaded by the first preview); elsewhere the desktop's browser is opened on the same page (ui::ShellOpen) and the
// widget says why. The engine cannot run for the superuser unless its sandbox was switched
// off on purpose (QTWEBENGINE_DISABLE_SANDBOX), since third-party pages would then run
// unsandboxed with every right.
// Interface thread only.
#include <QWidget>

#include <functional>
#include <string>

class IWebView;
class QLabel;

class CHtmlPreview : public QWidget {
 public:
  explicit CHtmlPreview(QWidget* parent = nullptr);
  ~CHtmlPreview() override;

  // Shows a local page; the page shown already is loaded again.
  void Navigate(const std::string& path);
  const std::string& ShownPage() const { return page_; }
  bool UsesEngine() const { return engine_ != nullptr; }
  // The title of the page the engine shows ("" on the fallback).
  std::string Title() const;
  // The engine's view, null on the fallback.
  QWidget* EngineView() const { return engine_; }
  // A page finished loading in the engine (ok false when it failed).
  std::function<void(bool ok)> onLoaded;

  // Whether the web engine can show pages in this process; the reason when not.
  static bool EngineUsable(std::string* why);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  IWebView* view_ = nullptr;  // the engine's view, owned as a child widget
  QWidget* engine_ = nullptr;
  QLabel* note_ = nullptr;
  std::string page_;
};
