#pragma once

#include <QString>
#include <QStringList>

namespace kryzel::tutor {

// The texts and names that make one tutorial program out of the common source.
struct TutorTexts
{
    QString instanceName;   // the single-instance name
    QString applicationTitle;
    QString formName;       // the window's object name
    QString caption;
    QStringList pageNames;  // the notebook's pages, in order
    QStringList pageTexts;  // one memo text per page; lines end in "\r\n"
};

const TutorTexts &sealwalkTexts();
const TutorTexts &openwalkTexts();

} // namespace kryzel::tutor
