#pragma once

#include "tutorial/TutorTexts.h"

#include <QDialog>
#include <QList>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace kryzel::tutor {

// The tutorial's one window: a small tool window on top of all others, flush in the
// bottom-right corner of the work area, that pages through the steps of one task.
class TTutorForm : public QDialog
{
    Q_OBJECT
public:
    explicit TTutorForm(const TutorTexts &texts, QWidget *parent = nullptr);

    int currentPage() const;
    int pageCount() const;
    QPushButton *backButton() const { return BackButton; }
    QPushButton *nextButton() const { return NextButton; }
    QPushButton *cancelButton() const { return CancelButton; }
    QPlainTextEdit *memo(int page) const { return m_memos.value(page); }
    QStackedWidget *notebook() const { return Notebook1; }

    // Comes to the front, restored when minimised (a second start asked for it).
    void bringForward();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void CtrlEnter();
    void CancelButtonClick();
    void NextClicked();
    void BackClicked();
    void showPage(int index);
    QRect workArea() const;
    void placeFrameInCorner();
    void skipTaskBar();

    QFrame *Panel1 = nullptr;
    QLabel *RxGIFAnimator1 = nullptr;
    QStackedWidget *Notebook1 = nullptr;
    QList<QPlainTextEdit *> m_memos;
    QPushButton *BackButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *NextButton = nullptr;
    bool m_placePending = false;
};

using TTutorWindow = TTutorForm;

} // namespace kryzel::tutor
