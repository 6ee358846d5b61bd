#pragma once
// The central widget until the view with its edit window takes the place: the current
// image's composed picture, fitted to the widget, on a dark backdrop.
#include <QImage>
#include <QWidget>

class CImgList;

class CCurrentImagePreview : public QWidget {
 public:
  CCurrentImagePreview(CImgList& images, QWidget* parent = nullptr);
  // Copies the current image's composed picture (under its lock) and repaints.
  void Refresh();
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CImgList& images_;
  QImage picture_;
};
