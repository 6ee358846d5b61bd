/*
 * Walks a widget tree depth first and collects findings where a control is too small for its
 * content, leaves its parent or covers a sibling. Walk drives it: it measures the widget itself,
 * then compares its visible children with the parent and with each other before descending into
 * them. Sizes come from the live widgets, their style and their fonts, so results hold for the
 * current size and style only. Text fields have a separate check that does not use the walker, and
 * both kinds of check end in a gtest expectation that prints the findings.
 */
#include "support_ui/layout_check.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include "controls/icon_button.h"

namespace {

QString Size(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

QString Quoted(const QString& text) {
  // Collapsing white space keeps a text with line breaks on the finding's one line. A text of 40
  // characters stays whole; one of 41 becomes its first 37 and three dots, 40 again.
  QString shown = text.simplified();
  if (shown.size() > 40) shown = shown.left(37) + QStringLiteral("...");
  return QLatin1Char('"') + shown + QLatin1Char('"');
}

// One element of a path: class and object name, or, for a widget without a name, the class and its
// position among siblings of exactly that class. The third unnamed QLabel of a parent becomes
// QLabel[2]. Named siblings of the class are counted too, and a widget without a parent gets no
// index.
QString Step(const QWidget* w) {
  QString step = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) return step + QLatin1Char('#') + w->objectName();
  const QWidget* parent = w->parentWidget();
  if (!parent) return step;
  int index = 0;
  for (const QObject* sibling : parent->children()) {
    if (sibling == w) break;
    if (sibling->isWidgetType() && sibling->metaObject() == w->metaObject()) ++index;
  }
  return step + QStringLiteral("[%1]").arg(index);
}

// Qt's own pieces that are drawn over others or follow other rules.
bool Ignored(const QWidget* w) {
  // A child that is a window has its geometry in screen coordinates and may lie anywhere, so
  // comparing it with its parent or siblings would mean nothing. Hidden children are left out
  // because their geometry may be stale and nobody sees them.
  return qobject_cast<const QSizeGrip*>(w) || qobject_cast<const QRubberBand*>(w) ||
         qobject_cast<const QFocusFrame*>(w) || w->isWindow() || !w->isVisible() ||
         w->objectName().startsWith(QLatin1String("qt_dockwidget_"));  // Qt's float and close buttons
}

// Compound controls whose insides are Qt's: checked as one control.
bool Closed(const QWidget* w) {
  // QScrollArea is the one scroll area left open, because it holds ordinary widgets that need the
  // check; Walk handles it before it looks at children.
  return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QTabBar*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
         qobject_cast<const QScrollBar*>(w) || qobject_cast<const QMenuBar*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QHeaderView*>(w) ||
         (qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QScrollArea*>(w));
}

// A frame drawn around other controls: a group box, or a bare frame (or empty framed label).
bool IsFrame(const QWidget* w) {
  if (qobject_cast<const QGroupBox*>(w)) return true;
  if (const auto* label = qobject_cast<const QLabel*>(w))
    return label->text().isEmpty() && label->pixmap().isNull() && label->frameShape() != QFrame::NoFrame;
  // The exact class name is compared because a cast to QFrame would also accept its subclasses,
  // labels and scroll areas among them, and excuse their overlaps.
  return std::string_view(w->metaObject()->className()) == "QFrame";
}

// The text as drawn, without mnemonic marks. Doubled ampersands are parked as a control character
// first, since removing the single ones would take them too: "Save && &Exit" becomes "Save &
// Exit".
QString ButtonText(const QAbstractButton* b) {
  QString text = b->text();
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// Gathers the findings of one walk. Paths in them start at top_, which must therefore be the
// widget the walk begins with or an ancestor of it.
class Checker {
 public:
  explicit Checker(QWidget* top) : top_(top) {}

  void Walk(QWidget* w) {
    // The control itself is measured before the Closed test, so a combo box or a list is still
    // checked for size although its inner widgets are not visited.
    CheckControl(w);
    if (Closed(w)) return;
    std::vector<QWidget*> kids;
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
      // Its content may be larger than the viewport: the user scrolls to the rest.
      if (scroll->widget() && scroll->widget()->isVisible()) Walk(scroll->widget());
      // Leaving here also keeps the viewport and the scroll bars out of the sibling checks.
      return;
    }
    for (QObject* child : w->children()) {
      auto* kid = qobject_cast<QWidget*>(child);
      if (kid && !Ignored(kid)) kids.push_back(kid);
    }
    const bool ownPieces = qobject_cast<QTabWidget*>(w) != nullptr;  // tab bar laps over the pane
    for (size_t i = 0; i < kids.size(); ++i) {
      QWidget* a = kids[i];
      CheckInside(w, a);
      // Starting at i + 1 compares a pair once, so an overlap gives one finding, filed under the
      // child that comes first in the parent's list.
      if (!ownPieces)
        for (size_t j = i + 1; j < kids.size(); ++j) CheckOverlap(a, kids[j]);
      Walk(a);
    }
  }

  std::vector<LayoutFinding> findings;

 private:
  void Add(const QWidget* w, const QString& problem) {
    findings.push_back({LayoutPath(top_, w), w->geometry(), problem});
  }

  void CheckInside(const QWidget* parent, const QWidget* kid) {
    const QRect g = kid->geometry();
    // A child's geometry is in its parent's coordinates and the parent's rect starts at 0,0, so
    // the two compare directly. An empty geometry covers no pixel and passes here; its lack of
    // size is left to CheckControl.
    if (g.isEmpty() || parent->rect().contains(g)) return;
    Add(kid, QStringLiteral("lies partly outside its parent (parent is %1)").arg(Size(parent->size())));
  }

  void CheckOverlap(const QWidget* a, const QWidget* b) {
    // Siblings share one coordinate system. Two 50x20 controls at (0,0) and (45,0) have a common
    // 5x20 at (45,0) and are reported; at (50,0) they merely touch, the intersection is empty and
    // they pass.
    const QRect common = a->geometry() & b->geometry();
    if (common.isEmpty()) return;
    // A frame may hold a sibling only if it surrounds it entirely; a control that crosses the
    // frame's edge is still an overlap.
    if (IsFrame(a) && a->geometry().contains(b->geometry())) return;
    if (IsFrame(b) && b->geometry().contains(a->geometry())) return;
    Add(a, QStringLiteral("overlaps %1 at (%2,%3 %4)")
               .arg(Step(b))
               .arg(common.x())
               .arg(common.y())
               .arg(Size(common.size())));
  }

  // Reports a widget that falls short in either direction, so a 50x24 button that needs 60x24 is a
  // finding. `what` opens the message and must bring its own trailing space, or be empty.
  void TooSmall(const QWidget* w, QSize need, const QString& what) {
    const QSize has = w->size();
    if (has.width() >= need.width() && has.height() >= need.height()) return;
    Add(w, QStringLiteral("%1needs %2, has %3").arg(what, Size(need), Size(has)));
  }

  // Picks the check by type, and the first match wins: QPushButton has to come before its base
  // class QAbstractButton, whose plain size hint would apply otherwise. Types not listed here,
  // such as plain containers, are judged only by their position.
  void CheckControl(QWidget* w) {
    // The top widget's size is what the layout is being tested at, not something its contents are
    // to be blamed for.
    if (w == top_) return;
    if (auto* label = qobject_cast<QLabel*>(w)) return CheckLabel(label);
    if (auto* button = qobject_cast<QPushButton*>(w)) return CheckPushButton(button);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      CheckNoIcon(button);
      const QString text = ButtonText(button);
      return TooSmall(w, w->minimumSizeHint(), text.isEmpty() ? QString() : QStringLiteral("text %1 ").arg(Quoted(text)));
    }
    if (auto* bar = qobject_cast<QTabBar*>(w)) return CheckTabBar(bar);
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
        qobject_cast<QAbstractSlider*>(w))
      return TooSmall(w, w->minimumSizeHint(), {});
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
      TooSmall(w, w->minimumSizeHint(), {});
      CheckHeader(view);
      CheckRowText(view);
      CheckIconCells(view);
      CheckRowIcons(view);
    }
  }

  void CheckLabel(QLabel* label) {
    // With no text to quote, a picture or an empty frame is held to its size hint alone.
    if (label->text().isEmpty()) return TooSmall(label, label->minimumSizeHint(), {});
    const QString text = QStringLiteral("text %1 ").arg(Quoted(label->text()));
    if (label->wordWrap()) {
      // A wrapping label can trade width for height, so its width is taken as given and only the
      // height that results from it is tested.
      const int need = label->heightForWidth(label->width());
      if (need > label->height())
        Add(label, QStringLiteral("%1wraps to %2 pixels high, has %3").arg(text).arg(need).arg(label->height()));
      return;
    }
    TooSmall(label, label->minimumSizeHint(), text);
  }

  void CheckPushButton(QPushButton* button) {
    CheckNoIcon(button);
    // The style's minimum width of a dialog button (80 in Fusion) is a wish, not a fault:
    // what must fit is the text and the icon within the button's margins.
    QStyleOptionButton option;
    // The style metrics below may depend on the button's state, font and palette, which initFrom
    // copies into the option.
    option.initFrom(button);
    const QString text = ButtonText(button);
    const QFontMetrics fm = button->fontMetrics();
    int width = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
    // The 4 is the gap between icon and text, so it counts only when both are there: a 16 pixel
    // icon beside 40 pixels of text takes 60, alone it takes 16.
    if (!button->icon().isNull()) width += button->iconSize().width() + (text.isEmpty() ? 0 : 4);
    const QStyle* style = button->style();
    // The margin metric already covers both sides and is added once; the frame width is for one
    // side and is doubled.
    width += style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) +
             2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
    if (button->menu()) width += style->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
    // Icon and text stand side by side, so the taller of the two decides the height.
    const int height = std::max(fm.height(), button->icon().isNull() ? 0 : button->iconSize().height()) + 4;
    TooSmall(button, QSize(width, height), text.isEmpty() ? QString() : QStringLiteral("text %1 ").arg(Quoted(text)));
  }

  void CheckNoIcon(const QAbstractButton* button) {
    // A CIconButton that has a picture in Icon() passes before the ordinary icon() is looked at,
    // which may be null for it.
    if (const auto* drawn = dynamic_cast<const CIconButton*>(button); drawn && drawn->Icon()) return;
    if (button->text().isEmpty() && button->icon().isNull())
      Add(button, QStringLiteral("button has neither text nor icon (a missing icon?)"));
  }

  void CheckTabBar(QTabBar* bar) {
    // With tabs on the left or right side the bar runs downwards, so its length is its height.
    const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast ||
                          bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
    const int need = vertical ? bar->sizeHint().height() : bar->sizeHint().width();  // every tab whole
    const int has = vertical ? bar->height() : bar->width();
    // The tab bar sits in its tab widget, which may be wider than the bar: measure the room there.
    int room = has;
    if (auto* tabs = qobject_cast<QTabWidget*>(bar->parentWidget())) room = vertical ? tabs->height() : tabs->width();
    // A bar narrower than its tabs passes only if its tab widget has the room and scroll buttons
    // are off. With 300 needed, 200 in the bar and 400 in the tab widget, it is a finding when the
    // bar uses scroll buttons and none when it does not.
    if (need > room || (need > has && bar->usesScrollButtons()))
      Add(bar, QStringLiteral("tabs need %1 pixels, have %2: cut behind scroll buttons").arg(need).arg(has));
  }

  void CheckHeader(QAbstractItemView* view) {
    QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(view)) header = tree->header();
    // A table's row header is not measured, only its column titles.
    if (auto* table = qobject_cast<QTableView*>(view)) header = table->horizontalHeader();
    if (!header || !header->isVisible() || !view->model()) return;
    // Logical indexes are used throughout, so a title stays matched to its section even when
    // columns have been moved.
    for (int logical = 0; logical < header->count(); ++logical) {
      if (header->isSectionHidden(logical)) continue;
      const int need = header->sectionSizeHint(logical);
      const int has = header->sectionSize(logical);
      if (has >= need) continue;
      const QString title = view->model()->headerData(logical, Qt::Horizontal).toString();
      Add(view, QStringLiteral("column %1 needs %2 pixels, has %3").arg(Quoted(title)).arg(need).arg(has));
    }
  }

  // The first column's rows of a list or tree (at most 2000), children included.
  static std::vector<QModelIndex> Rows(const QAbstractItemModel* model) {
    std::vector<QModelIndex> rows;
    // The invalid index stands for the root, whose children are the top-level rows. Rows found are
    // queued as parents in turn, and since the last one queued is taken first, the result is not
    // in display order; callers must not read neighbouring entries as neighbouring rows.
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty() && rows.size() < 2000) {
      const QModelIndex parent = pending.back();
      pending.pop_back();
      for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        rows.push_back(index);
        pending.push_back(index);
      }
    }
    return rows;
  }

  // A list or tree without column titles shows its names whole: a name cut by the view's
  // width cannot be read by scrolling a column wider.
  void CheckRowText(QAbstractItemView* view) {
    const QAbstractItemModel* model = view->model();
    // Tables are left out because their columns can be widened, and so are trees with a visible
    // header and lists in icon mode below; CheckHeader and CheckIconCells look at those.
    if (!model || qobject_cast<QTableView*>(view)) return;
    if (auto* tree = qobject_cast<QTreeView*>(view); tree && !tree->isHeaderHidden()) return;
    if (auto* list = qobject_cast<QListView*>(view); list && list->viewMode() == QListView::IconMode) return;
    const int room = view->viewport()->width();
    for (const QModelIndex& index : Rows(model)) {
      const QRect shown = view->visualRect(index);
      if (shown.isEmpty()) continue;  // a collapsed branch's child
      const int need = view->sizeHintForIndex(index).width();
      // The row must end within the viewport and its own rectangle must hold the text. A row
      // indented to 40 that needs 120 ends at 160, so a viewport 150 wide cuts it and the finding
      // says it shows 110.
      if (shown.left() + need <= room && shown.width() >= need) continue;
      Add(view, QStringLiteral("row %1 needs %2 pixels from %3, the view shows %4")
                    .arg(Quoted(model->data(index, Qt::DisplayRole).toString()))
                    .arg(need)
                    .arg(shown.left())
                    .arg(std::min(room, shown.right() + 1) - shown.left()));
    }
  }

  // Pictures of an icon list each keep their own place: names never run into each other.
  void CheckIconCells(QAbstractItemView* view) {
    auto* list = qobject_cast<QListView*>(view);
    if (!list || list->viewMode() != QListView::IconMode || !view->model()) return;
    std::vector<std::pair<QModelIndex, QRect>> cells;
    for (const QModelIndex& index : Rows(view->model())) {
      QRect cell = view->visualRect(index);
      // The name as the list draws it: its own width when the list does not wrap it.
      const int text = view->sizeHintForIndex(index).width();
      // Widens the cell about its centre to the text's width, with the odd pixel going right: a
      // text of 71 in a cell of 50 moves the left edge by 10 and the right by 11. With wrapping or
      // a fixed grid the cell is taken as it is.
      if (!list->wordWrap() && list->gridSize().isEmpty() && text > cell.width())
        cell.adjust(-(text - cell.width()) / 2, 0, (text - cell.width() + 1) / 2, 0);
      if (!cell.isEmpty()) cells.emplace_back(index, cell);
    }
    // Every pair is compared, so the cap of 200 cells holds the work to 19900 comparisons.
    for (size_t i = 0; i < cells.size() && i < 200; ++i)
      for (size_t j = i + 1; j < cells.size() && j < 200; ++j)
        if (cells[i].second.intersects(cells[j].second))
          Add(view, QStringLiteral("item %1 overlaps item %2")
                        .arg(Quoted(view->model()->data(cells[i].first).toString()),
                             Quoted(view->model()->data(cells[j].first).toString())));
  }

  // In a list or tree where rows carry icons, a row without one lost it.
  void CheckRowIcons(QAbstractItemView* view) {
    const QAbstractItemModel* model = view->model();
    if (!model) return;
    const std::vector<QModelIndex> rows = Rows(model);
    bool anyIcon = false;
    // A first pass finds out whether the view uses icons at all; without it, a plain text list
    // would give a finding for every row. The decoration may be stored as an icon or as a pixmap,
    // so both are tried.
    for (const QModelIndex& index : rows)
      anyIcon = anyIcon || !model->data(index, Qt::DecorationRole).value<QIcon>().isNull() ||
                !model->data(index, Qt::DecorationRole).value<QPixmap>().isNull();
    if (!anyIcon) return;
    for (const QModelIndex& index : rows) {
      const QVariant data = model->data(index, Qt::DecorationRole);
      if (!data.value<QIcon>().isNull() || !data.value<QPixmap>().isNull()) continue;
      Add(view, QStringLiteral("row %1 has no icon where its neighbours have one")
                    .arg(Quoted(model->data(index, Qt::DisplayRole).toString())));
    }
  }

  QWidget* top_;
};

}  // namespace

QString LayoutPath(const QWidget* top, const QWidget* widget) {
  QStringList steps;
  // Climbs from the widget and prepends, which puts the top first. If `top` is not an ancestor,
  // the path runs up to the outermost parent.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    steps.prepend(Step(w));
    if (w == top) break;
  }
  return steps.join(QLatin1Char('/'));
}

std::vector<LayoutFinding> CheckLayout(QWidget* top) {
  Checker checker(top);
  checker.Walk(top);
  // A member is not moved on return by itself; the move spares a copy, and the checker is done
  // with its list.
  return std::move(checker.findings);
}

std::string DescribeFindings(const std::vector<LayoutFinding>& findings) {
  std::string out;
  for (const LayoutFinding& f : findings) {
    const QRect& g = f.geometry;
    out += QStringLiteral("  %1 at (%2,%3 %4x%5): %6\n")
               .arg(f.path)
               .arg(g.x())
               .arg(g.y())
               .arg(g.width())
               .arg(g.height())
               .arg(f.problem)
               .toStdString();
  }
  return out;
}

std::vector<LayoutFinding> CheckFieldTexts(QWidget* top) {
  std::vector<LayoutFinding> findings;
  for (QLineEdit* edit : top->findChildren<QLineEdit*>()) {
    // isVisibleTo asks whether the field would be seen once `top` is shown, so this check does not
    // require a shown window. Fields on a hidden page are skipped.
    if (!edit->isVisibleTo(top) || edit->text().isEmpty()) continue;
    // Where the field draws its text: its contents less the text margins and the 2 pixels
    // it keeps on either side; the text and the cursor after it must fit, or it scrolls.
    QStyleOptionFrame option;
    option.initFrom(edit);
    // initFrom leaves the frame width unset, and the style works out the contents rectangle from
    // it; a field without a frame has to pass 0.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins());
    const int room = contents.width() - 2 * 2;
    // displayText is what the field draws, such as the dots of a password. The extra pixel is the
    // cursor: contents 60 wide leave a room of 56, so a text of 55 fits and one of 56 does not.
    const int need = edit->fontMetrics().horizontalAdvance(edit->displayText()) + 1;
    if (need > room)
      findings.push_back(
          {LayoutPath(top, edit), edit->geometry(),
           QStringLiteral("text %1 needs %2 pixels, has %3").arg(Quoted(edit->text())).arg(need).arg(room)});
  }
  return findings;
}

void ExpectFieldsShowTheirText(QWidget* top, const std::string& what) {
  const std::vector<LayoutFinding> findings = CheckFieldTexts(top);
  // EXPECT rather than ASSERT lets the test go on, so one run can report several windows. Without
  // a name in `what`, the top widget's own path element stands in for it.
  EXPECT_TRUE(findings.empty()) << (what.empty() ? LayoutPath(top, top).toStdString() : what) << " at "
                                << top->width() << "x" << top->height() << ":\n"
                                << DescribeFindings(findings);
}

void ExpectCleanLayout(QWidget* top, const std::string& what) {
  const std::vector<LayoutFinding> findings = CheckLayout(top);
  // The size is printed because a layout may pass at one size and fail at another.
  EXPECT_TRUE(findings.empty()) << (what.empty() ? LayoutPath(top, top).toStdString() : what) << " at "
                                << top->width() << "x" << top->height() << ":\n"
                                << DescribeFindings(findings);
}
