#pragma once

#include "transfer/TransferHost.h"

#include <QDialog>

class QGroupBox;
class QKeyEvent;
class QPlainTextEdit;
class QPushButton;

namespace kryzel {

class KeyAnimation;

// "Transfer To Clipboard": the typed text, encrypted with the current key, goes to the
// clipboard as transfer text. Closes with 1 (OK) once the transfer has run, with 2 on
// Cancel; when the encryption of a typed text fails it stays open with the text.
class TTransferToForm : public QDialog
{
    Q_OBJECT
public:
    TTransferToForm(QWidget *owner, TransferHost host);

    QPlainTextEdit *encryptText() const { return EncryptText; }
    QPushButton *okButton() const { return OKButton; }
    QPushButton *cancelButton() const { return CancelButton; }

public Q_SLOTS:
    void reject() override;
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OKButtonClick();
    void CancelButtonClick();
    void HelpButtonClick();
    void TextChange();

    TransferHost m_host;
    QGroupBox *Box1 = nullptr;
    QPlainTextEdit *EncryptText = nullptr;
    QWidget *ButtonPanel = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *HelpButton = nullptr;
    KeyAnimation *AnimatedImage1 = nullptr;
};

} // namespace kryzel
