#pragma once

#include <QLabel>

namespace kryzel {

// A one-line label for a path: text() keeps the whole path; what does not fit is
// elided in the middle, so the file name stays in sight, and the tooltip then shows
// the whole path.
class PathLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PathLabel(QWidget *parent = nullptr);

    // The text as painted at the label's present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};

} // namespace kryzel
