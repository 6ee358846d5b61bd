#pragma once
// The layout check: walks a shown widget tree and reports what a user would see as broken —
// a control squeezed below its minimum size, visible siblings drawn over each other, a
// control sticking out of its parent, text that does not fit, a tab bar that needs its
// scroll arrows, a list or tree row or a button that lost its icon.
#include <QRect>
#include <QString>

#include <string>
#include <vector>

class QWidget;

struct LayoutFinding {
  QString path;      // object path from the top widget, e.g. "CDlgSettings/QLineEdit#1003"
  QRect geometry;    // in the parent's coordinates
  QString problem;   // what is wrong, with the sizes that show it
};

// Every finding in `top` and its visible descendants (top must be shown and laid out).
std::vector<LayoutFinding> CheckLayout(QWidget* top);

// One line per finding.
std::string DescribeFindings(const std::vector<LayoutFinding>& findings);

// The object path of `widget` below `top` as the findings name it.
QString LayoutPath(const QWidget* top, const QWidget* widget);

// A gtest failure listing the findings, when there are any; `what` names the window.
void ExpectCleanLayout(QWidget* top, const std::string& what = {});

// Every visible text field in `top` that cannot show its whole text (the field scrolls part
// of it, a minus sign say, out of sight), asked for where a field's values must be seen whole.
std::vector<LayoutFinding> CheckFieldTexts(QWidget* top);
void ExpectFieldsShowTheirText(QWidget* top, const std::string& what = {});
