#pragma once
// The seam between the HTML preview and the web engine. The engine lives in a library of its
// own, loaded when the first preview opens, so that the program starts without it (and
// without the graphics stack it sets up). Library and program come from one build; the
// version below is checked before the library is used.
// Interface thread only.
#include <functional>
#include <string>

class QWidget;

class IWebView {
 public:
  // Raised whenever what a plugin exports changes.
  static constexpr int kVersion = 1;
  // The name of the exported functions: int (void) for the version, IWebView* (QWidget*) to
  // make a view.
  static constexpr const char* kVersionSymbol = "peltrane_web_view_version";
  static constexpr const char* kCreateSymbol = "peltrane_web_view_create";
  // The library's file name, beside the executable or in <prefix>/lib/peltrane/plugins.
  static constexpr const char* kFileName = "peltrane-webview.so";

  // The view's widget, a child of the parent given at creation that owns it (and this).
  virtual QWidget* Widget() = 0;
  // Shows a local page; the page shown already is loaded again.
  virtual void Navigate(const std::string& path) = 0;
  virtual std::string Title() const = 0;
  // Called on the interface thread whenever a page finished loading.
  virtual void SetOnLoaded(std::function<void(bool ok)> onLoaded) = 0;

 protected:
  ~IWebView() = default;  // the widget's parent deletes it
};
