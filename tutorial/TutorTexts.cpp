/*
 * Holds the two fixed text sets, one for each tutorial program. Each set is built on the first
 * call as a function-local static and handed out by reference, so a caller may keep that reference
 * for the program's whole life. Within a set, page names and page texts pair up by index. The
 * window makes one page for each name and takes the text at the same index.
 */
#include "tutorial/TutorTexts.h"

namespace kryzel::tutor {

const TutorTexts &sealwalkTexts()
{
    // Built once, on the first call only. The braces follow the struct's field order: instance
    // name, title, form name, caption, page names, page texts. Here the six names line up with the
    // six texts.
    static const TutorTexts texts{
        QStringLiteral("Sealwalk"),
        QStringLiteral("Kryzel Tutor"),
        QStringLiteral("TutorForm"),
        QStringLiteral("Kryzel: Creating a secure archive and adding a file..."),
        {QStringLiteral("page1"), QStringLiteral("page2"), QStringLiteral("page3"), QStringLiteral("page4"),
         QStringLiteral("page5"), QStringLiteral("page6")},
        {QStringLiteral("Kryzel creates archives to hold files in an encrypted form.\r\n"
                        "To encrypt a file choose the Filing Cabinet on the Tool Bar."),
         QStringLiteral("Enter a name for the archive in the 'Filename' field.\r\nSelect the Open button."),
         QStringLiteral("You now need to enter a key.\r\nA key is just like a password or your PIN number.\r\n"
                        "This key is used to encrypt and decrypt information."),
         QStringLiteral("Enter a key and select the OK button.\r\nRe-enter your key for confirmation purposes."),
         QStringLiteral("Your secure archive has been created.\r\nThe window is on the left within Kryzel.\r\n"
                        "Click the right mouse button in the archive window."),
         QStringLiteral("Choose the Add option from the pop-up menu.\r\n"
                        "Select the file you wish to add to the archive.\r\nSelect the Open button.")},
    };
    // The same object comes back on every call, so the returned reference never dangles.
    return texts;
}

const TutorTexts &openwalkTexts()
{
    // Four names pair with four texts by position, so each name's text is the one at its index.
    // The texts keep CR LF line ends, which the window turns into plain line feeds.
    static const TutorTexts texts{
        QStringLiteral("Openwalk"),
        QStringLiteral("Kryzel Decryption Tutor"),
        QStringLiteral("TutorWindow"),
        QStringLiteral("Kryzel: Decrypting a secure archive..."),
        {QStringLiteral("page1"), QStringLiteral("page2"), QStringLiteral("page4"), QStringLiteral("page5")},
        {QStringLiteral("To open an encrypted archive, you need to supply a key.\r\n"
                        "This must be the same key used to create the archive.\r\n"
                        "To decrypt a file choose the Filing Cabinet on the ToolBar."),
         QStringLiteral("Enter the name of the archive in the 'Filename' field.\r\nSelect the Open button."),
         QStringLiteral("You now need to enter a key.\r\nA key is just like a password or your PIN number.\r\n"
                        "This key is used to encrypt and decrypt information."),
         QStringLiteral("Enter a key and select the OK button.\r\nRe-enter your key for confirmation purposes.\r\n"
                        "You may now add, extract delete files from the archive.")},
    };
    return texts;
}

} // namespace kryzel::tutor
