#include "app/shell_windows.h"

#include "app/main_frame.h"
#include "app/small_dialogs.h"
#include "app/update_check.h"
#include "app/zr_app.h"

namespace {

class CStatusPopupStep final : public IStatusPopup {
 public:
  explicit CStatusPopupStep(const std::string& bigLine) : popup_(bigLine.c_str()) {}
  void Step(const std::string& smallLine) override { popup_.SetStatus(smallLine.c_str()); }
  void Close() override { popup_.Destroy(); }

 private:
  CDlgStatus popup_;
};

CloseChoice AskClose(QWidget* parent) {
  CDlgCloseApp prompt(
      [](uint32_t action) {
        if (CZrApp* app = TheApp()) app->SetSetting("OnCloseAction", action);
      },
      parent);
  if (prompt.exec() != QDialog::Accepted) return CloseChoice::kCancel;
  return prompt.GetChoice() == CDlgCloseApp::kExit ? CloseChoice::kExit : CloseChoice::kMinimize;
}

}  // namespace

CDlgUpdateCheck* UpdateCheckOf(CMainFrame& frame) {
  static const char* kName = "UpdateCheck";
  if (auto* existing = frame.findChild<QDialog*>(kName, Qt::FindDirectChildrenOnly))
    return static_cast<CDlgUpdateCheck*>(existing);
  auto* check = new CDlgUpdateCheck(&frame);
  check->setObjectName(kName);
  return check;
}

void InstallShellWindows() {
  MainFrameHooks& hooks = MainHooks();
  hooks.statusPopup = [](const std::string& bigLine) -> std::unique_ptr<IStatusPopup> {
    return std::make_unique<CStatusPopupStep>(bigLine);
  };
  hooks.closePrompt = AskClose;
  hooks.updateCheck = [](CMainFrame& frame, bool silent) {
    UpdateCheckOf(frame)->Start(&frame, ProductInfoUrl(frame.App().m_cfgSettings), kOwnVersion, silent);
  };
}
