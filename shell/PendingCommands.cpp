// MERGE-ONLY: commands built on other branches; this file is deleted when they are merged.
#include "shell/MainWindow.h"
namespace kryzel {
void TMainForm::FileMasterWizard() {}
void TMainForm::FileTransferTo() {}
void TMainForm::FileTransferFrom() {}
void TMainForm::FileTransferWizard() {}
void TMainForm::FileHiding() {}
void TMainForm::FileWipe() {}
void TMainForm::FileWipeWizard() {}
void TMainForm::HelpWeb() {}
void TMainForm::HelpEmail() {}
}
