#pragma once
// The seam between printing and the toolkit's print support, which lives in a library of its
// own (peltrane-print.so) loaded by the first print command: the program starts without
// libQt6PrintSupport and what it pulls in. Library and program come from one build; the
// version below is checked before the library is used.
// Interface thread only.
#include <functional>

class QImage;
class QPrinter;
class QRect;
class QWidget;

struct PrintCalls {
  // Raised whenever the table changes.
  static constexpr int kVersion = 1;
  // The exported function, const PrintCalls* (void).
  static constexpr const char* kSymbol = "peltrane_print_calls";
  // The library's file name, beside the executable or in <prefix>/lib/peltrane/plugins.
  static constexpr const char* kFileName = "peltrane-print.so";

  int version;
  // The application's printer (high resolution), made at the first call: what Print Setup
  // chooses, printing and the preview use.
  QPrinter& (*printer)();
  // The page range the print dialog offers.
  void (*setPageRange)(QPrinter& printer, int from, int to);
  // The page's drawing rectangle in the printer's pixels, from its top-left.
  QRect (*paintRect)(QPrinter& printer);
  // One page holding `image` stretched plainly into `target`; false when the printer
  // cannot be painted on.
  bool (*printPage)(QPrinter& printer, const QImage& image, const QRect& target);
  // The toolkit's modal dialogs: true when the user accepted.
  bool (*printDialog)(QPrinter& printer, QWidget* parent);
  bool (*pageSetupDialog)(QPrinter& printer, QWidget* parent);
  // The preview, which draws its pages through `paint` whenever it needs them.
  void (*previewDialog)(QPrinter& printer, QWidget* parent, const std::function<void(QPrinter*)>& paint);
};
