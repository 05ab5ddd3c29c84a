#pragma once
// UiComboBox: a drop-down list whose dropped list keeps to the template's height, which
// holds the selection field and the list together.  The list opens below the field (above
// it where the screen ends) and is never taller than that height allows; a short list is
// as tall as its items.
#include <QComboBox>

class UiComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit UiComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}

    // The selection field and the dropped list together, in pixels; 0: Qt's own list.
    void SetDroppedHeight(int pixels) { droppedHeight_ = pixels; }
    int DroppedHeight() const { return droppedHeight_; }

    void showPopup() override;

private:
    int droppedHeight_ = 0;
};
