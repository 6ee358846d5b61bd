#pragma once
// The shell's small dialogs: the status popup that narrates long operations, the message
// box that closes itself, the About box and the close prompt. Interface thread only.
//
// The modal ones also open without a nested event loop (Open with a completion call), which
// is how the update check and the tests use them; Show/Ask run them modally.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/gdi_types.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class CTitleStatic;
namespace ui {
class CUiTimer;
}

// The popup's outer size for a message that needs textWidth x textHeight; frameHeight is
// what the window border and caption add.
struct StatusPopupSize {
  int width = 0;
  int height = 0;
};
StatusPopupSize MeasureStatusPopup(int textWidth, int textHeight, int frameHeight);

// The status popup: a big centred message and a status line under it, on the desktop.
class CDlgStatus : public QWidget {
 public:
  static constexpr int kMinWidth = 280;
  static constexpr int kStatusLineHeight = 24;
  // How long Show waits for the window system to put the popup on the screen.
  static constexpr int kExposeWaitMs = 1000;

  // With a message the popup is shown at once.
  explicit CDlgStatus(const char* message = nullptr, QWidget* parent = nullptr);
  ~CDlgStatus() override;

  void Show(const char* message);
  void SetMessage(const char* message);
  // Sets the status line and redraws the popup at once; false before the popup was shown.
  bool SetStatus(const char* text);
  // Removes the popup's window; Show makes it again.
  void Destroy();
  bool IsMade() const { return made_; }

  CTitleStatic* MessageStatic() const { return message_; }
  CTitleStatic* StatusStatic() const { return status_; }

 private:
  void Relayout();
  CTitleStatic* message_ = nullptr;
  CTitleStatic* status_ = nullptr;
  bool made_ = false;
};

// A message box that answers Cancel by itself when its seconds run out.
class CDlgAutoCloseMsg : public QDialog {
 public:
  static constexpr unsigned kYesNo = 4;
  static constexpr unsigned kDefaultSeconds = 8;

  CDlgAutoCloseMsg(QWidget* parent = nullptr);
  ~CDlgAutoCloseMsg() override;

  // Opens the box without waiting; `done` gets IDOK (Yes, Ok) or IDCANCEL (No, Escape,
  // time-out) once, after the box closed. icon: MB_ICONQUESTION and friends.
  void Open(const std::string& caption, const std::string& text, unsigned icon, unsigned type, unsigned seconds,
            std::function<void(int)> done);
  // The modal form.
  static int Show(QWidget* parent, const std::string& caption, const std::string& text, unsigned icon,
                  unsigned type, unsigned seconds = kDefaultSeconds);

  QPushButton* Button1() const { return button1_; }
  QPushButton* Button2() const { return button2_; }
  QLabel* Countdown() const { return countdown_; }
  QLabel* TextLabel() const { return text_; }
  unsigned SecondsLeft() const { return seconds_; }
  bool TimerRunning() const;

 protected:
  void done(int result) override;

 private:
  void OnTick();
  void Finish(int answer);

  QLabel* text_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* countdown_ = nullptr;
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  unsigned seconds_ = kDefaultSeconds;
  std::unique_ptr<ui::CUiTimer> timer_;
  std::function<void(int)> done_;
  bool finished_ = true;
};

// The About box: the program's name and version.
class CDlgAbout : public QDialog {
 public:
  static constexpr const char* kProgramName = "Marrowfield Peltrane";
  static constexpr const char* kVersion = "1.99013";

  explicit CDlgAbout(QWidget* parent = nullptr);
  // The application's About command.
  static void OnAppAbout(QWidget* parent);
};

// The close prompt: minimise to the tray or exit, and whether to ask again.
class CDlgCloseApp : public QDialog {
 public:
  enum Choice : uint32_t { kMinimize = 0, kExit = 1 };
  // The stored "Settings"/"OnCloseAction" of a choice made with "Don't ask again".
  static uint32_t CloseActionValue(Choice choice) { return choice == kExit ? 2 : 1; }

  // `storeAction` writes "Settings"/"OnCloseAction". Without a tray to minimise to (`tray`
  // false) the prompt offers only the exit.
  CDlgCloseApp(std::function<void(uint32_t)> storeAction, QWidget* parent = nullptr, bool tray = true);

  Choice GetChoice() const { return choice_; }
  bool DontAsk() const { return dontAsk_; }
  // OK: reads the controls, stores the action when asked to, closes with OK.
  void OnOK();

  QRadioButton* MinimizeButton() const { return minimize_; }
  QRadioButton* ExitButton() const { return exit_; }
  QCheckBox* DontAskBox() const { return dontAskBox_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  std::function<void(uint32_t)> storeAction_;
  Choice choice_ = kMinimize;
  bool dontAsk_ = false;
  QRadioButton* minimize_ = nullptr;
  QRadioButton* exit_ = nullptr;
  QCheckBox* dontAskBox_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
