#pragma once
// CDlgWizard: the modal wizard host. Up to 32 pages shown one at a time in a page frame under
// a title strip, with "< Back", "Next >" ("Finish" on the last page), Cancel and Help. Each
// slot carries its own next and back indexes, so a wizard can skip pages, and a page may choose
// at run time where Next leads (WM_WIZ_SETNEXT). The pages keep their answers in the data
// object that the opener creates, hands over and reads back after Finish.
//
// Only the current page has a window: every move destroys the page that is left and creates
// the next, so a page reads its values from the data object when its window is made and
// writes them back before the window goes. Leaving forward sends the page WM_PAGE_QUERYLEAVE
// (1), WM_PAGE_APPLY, WM_PAGE_LEAVE (0); backward WM_PAGE_QUERYLEAVE (2), WM_PAGE_CANCEL,
// WM_PAGE_LEAVE (0); Finish WM_PAGE_LEAVE (0) only; Cancel WM_PAGE_LEAVE (1) only.
// Interface thread only.
#include <QDialog>

#include <memory>
#include <string>

#include "controls/page_protocol.h"

class CPageFrame;
class QFrame;
class CTitleStatic;
class QPushButton;

class CDlgWizard : public QDialog, public IPageContainer {
 public:
  static constexpr int kMaxPages = 32;
  static constexpr size_t kMaxTitle = 63;
  static constexpr size_t kMaxHelpFile = 1023;
  static constexpr size_t kMaxHelpFolder = 1023;
  // A next index: the following slot, or the page decides (and counts as the last until it does).
  static constexpr int kFollowing = -1;
  static constexpr int kPageDecides = 999;
  enum : int { IDD_SETUP_WIZARD = 137, IDD_SERVER_WIZARD = 260 };
  enum : int { kIdCancel = 2, kIdBack = 3, kIdHelp = 4, kIdPageFrame = 1001, kIdNext = 1013, kIdTitle = 1015 };

  CDlgWizard(int templateId, QWidget* parent);
  ~CDlgWizard() override;

  // 0 for an index outside 0 to 31 (the page is dropped), else fills the slot and returns 1.
  // A title or help file not given (null) leaves the slot's previous text.
  int SetPage(int index, std::unique_ptr<CDlgPage> page, int dialogId, const char* title, const char* helpFile,
              int nextIndex = kFollowing, int backIndex = kFollowing);
  void SetHelpFolder(const char* path);

  // Modal run; IDOK (1) after Finish, IDCANCEL (2) when cancelled. Running the same wizard
  // again opens on the page on which the last run ended.
  int DoModal();

  // Shows page `index`; 1 when it is shown, 0 when the wizard has no window, the slot is
  // empty or out of range, or the current page refused to be left.
  int GoToPage(int index);
  // The buttons.
  void OnNext();
  void OnBack();
  void OnCancel();
  void OnHelp();

  intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

  // For tests and openers.
  CDlgPage* Page(int index) const;
  int CurrentIndex() const { return current_; }
  int PreviousIndex() const { return previous_; }
  bool Finishing() const { return finish_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* BackButton() const { return back_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* HelpButton() const { return help_; }
  CTitleStatic* TitleStrip() const { return title_; }
  CPageFrame* PageFrame() const { return frame_; }

  // The data object (a key tree or a value list); not owned.
  void* m_pData = nullptr;

  void setVisible(bool visible) override;
  void reject() override;
  void done(int result) override;

 private:
  struct Slot {
    std::unique_ptr<CDlgPage> page;
    int dialogId = 0;
    std::string title;
    std::string helpFile;
    int next = kFollowing;
    int back = kFollowing;
  };
  bool HasPage(int index) const { return index >= 0 && index < kMaxPages && slots_[index].page != nullptr; }
  bool IsLastPage() const;
  void OnInitDialog();
  void ShowLeadsOn(bool leadsOn);
  void UpdateHelpButton();
  void SendToCurrent(unsigned message, uintptr_t wParam);
  void DestroyCurrentWindow();
  void Finish(int result, uintptr_t abandoned);
  void LayOut(int width, int height);

  Slot slots_[kMaxPages];
  int current_ = 0;
  int previous_ = -1;
  int override_ = -1;
  bool forward_ = false;
  bool backward_ = false;
  bool finish_ = false;
  bool running_ = false;  // the wizard's window exists: between initialisation and the end of a run
  std::string helpFolder_;
  CTitleStatic* title_ = nullptr;
  CPageFrame* frame_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* help_ = nullptr;
  QFrame* line_ = nullptr;
};
