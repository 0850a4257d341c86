#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace kryzel {

class KeyAnimation;
class TArchiveForm;

// "Archive Properties": the name, size, entry count and key size of one archive
// window's archive, worked out once when the window is made.
class TPropertiesForm : public QDialog
{
    Q_OBJECT
public:
    TPropertiesForm(TArchiveForm *owner, const QString &originalPath, const QString &workingPath, bool encrypted,
                    int keyLength);

    QString nameText() const;
    QString sizeText() const;
    QString fileCountText() const;
    QString keySizeText() const;
    QPushButton *closeButton() const { return CloseButton; }

public Q_SLOTS:
    void reject() override;

private:
    void CloseClicked();

    QLabel *Name = nullptr;
    QLabel *Size = nullptr;
    QLabel *FileCount = nullptr;
    QLabel *KeySize = nullptr;
    QPushButton *CloseButton = nullptr;
    KeyAnimation *AnimatedImage1 = nullptr;
};

} // namespace kryzel
