// The application object's part in editing: the "Properties" window that follows the edit
// window's selection, and the element list of the current image.
#include "app/editor_panels.h"
#include "app/main_frame.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "capture/image_list.h"
#include "capture/overlay_element.h"
#include "controls/tab_sheet.h"

namespace {

CZrView* ActiveView(CMainFrame* frame) { return frame ? dynamic_cast<CZrView*>(frame->centralWidget()) : nullptr; }

OVERLAYELEMENT* SelectedElement(CMainFrame* frame) {
  CZrView* view = ActiveView(frame);
  IViewEditWindow* edit = view ? view->EditWindow() : nullptr;
  return edit ? edit->Selection() : nullptr;
}

}  // namespace

CDlgTabSheet* CZrApp::PropertiesWindow() const { return m_dlgProperties.data(); }

COverlay* CZrApp::GetElementList() {
  CMainFrame* frame = MainFrame();
  IMGINFO* image = frame ? frame->Images().GetCurImage() : nullptr;
  return image ? image->overlay.get() : nullptr;
}

void CZrApp::RefreshProperties() {
  if (m_dlgProperties) m_dlgProperties->ReloadPages();
  if (CMainFrame* frame = MainFrame()) {
    if (IElementPanel* panel = frame->ElementPanel()) panel->RefreshValues();
  }
}

void CZrApp::ShowElementProperties(int open) {
  CMainFrame* frame = MainFrame();
  if (!frame) return;
  OVERLAYELEMENT* element = SelectedElement(frame);
  const uint32_t type = element ? element->Type : 0;
  if (IElementPanel* panel = frame->ElementPanel()) panel->SetElement(element);

  if (m_dlgProperties && m_dlgProperties->isVisible()) {
    // The same element keeps its pages; a new element may sit at a freed one's address,
    // so the type must match too.
    if (m_pPropElement == element && propType_ == type) {
      RefreshProperties();
      return;
    }
  } else if (open == 0) {
    return;
  }

  m_pPropElement = element;
  propType_ = type;
  if (m_dlgProperties) m_dlgProperties->RemoveAllPages();
  const bool made = !m_dlgProperties;
  if (made) m_dlgProperties = new CDlgTabSheet(CDlgTabSheet::IDD_PROPERTIES, frame);
  if (MainHooks().propertyPages) MainHooks().propertyPages(*m_dlgProperties, type);
  if (made) {
    m_dlgProperties->m_bFitToClient = true;
    m_dlgProperties->SetPositionKey("Properties");
    m_dlgProperties->SetSettings(&m_cfgSettings);
    m_dlgProperties->Create();
  } else {
    m_dlgProperties->SelectPage(0);
  }

  m_dlgProperties->setAttribute(Qt::WA_ShowWithoutActivating);
  m_dlgProperties->show();
  // Keyboard editing in the view goes on.
  if (CZrView* view = ActiveView(frame)) view->setFocus(Qt::OtherFocusReason);
}

void CZrApp::CloseProperties() {
  if (!m_dlgProperties) return;
  m_dlgProperties->RemoveAllPages();
  delete m_dlgProperties.data();
  m_pPropElement = nullptr;
  propType_ = 0;
}
