// MERGE-ONLY: commands built on other branches; this file is deleted when they are merged.
#include "shell/MainWindow.h"
namespace kryzel {
void TMainForm::HelpWeb() {}
void TMainForm::HelpEmail() {}
}
