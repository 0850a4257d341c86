#pragma once

#include "transfer/TransferHost.h"

#include <QDialog>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace kryzel {

class KeyAnimation;

// The Transfer Wizard: pages "Welcome", "ToFrom" (the direction), "To" (the text to
// encrypt; skipped when decrypting, both ways) and "Finished". Finish runs the chosen
// transfer and closes with 1; Cancel closes with 2. When the encryption of a typed
// text fails it stays open on the last page, the text kept.
class TTransferWizard : public QDialog
{
    Q_OBJECT
public:
    enum Page { WelcomePage = 0, ToFromPage = 1, ToPage = 2, FinishedPage = 3, PageCount = 4 };

    TTransferWizard(QWidget *owner, TransferHost host);

    int currentPage() const;
    // 0: encrypt and transfer to the clipboard; 1: transfer from the clipboard and decrypt.
    int direction() const;
    void setDirection(int direction);

    QPlainTextEdit *encryptText() const { return EncryptText; }
    QPushButton *backButton() const { return BackButton; }
    QPushButton *nextButton() const { return NextButton; }
    QPushButton *finishButton() const { return FinishButton; }
    QPushButton *cancelButton() const { return CancelButton; }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void CancelClicked();
    void BackButtonClick();
    void NextButtonClick();
    void Finished();
    void EncryptTextChange();
    void CheckButtons();
    // The page manager: the page after / before one, -1 when there is none.
    int GetNextPage(int page) const;
    int GetPriorPage(int page) const;
    void showPage(int page);
    void encryptingTransfer(bool *stayOpen);
    void decryptingTransfer();

    TransferHost m_host;
    QWidget *Panel2 = nullptr;
    KeyAnimation *RxGIFAnimator1 = nullptr;
    QStackedWidget *Notebook = nullptr;
    QGroupBox *Direction = nullptr;
    QRadioButton *m_directionItems[2] = {};
    QPlainTextEdit *EncryptText = nullptr;
    QWidget *ButtonPanel = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *BackButton = nullptr;
    QPushButton *NextButton = nullptr;
    QPushButton *FinishButton = nullptr;
};

} // namespace kryzel
