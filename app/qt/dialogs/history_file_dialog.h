#pragma once
// The chooser of the password history file, shared by the settings sheet and the history viewer:
// titled "Select Password History", with the history files' filter and one for every file. The
// file itself need not exist (a new history is created at its first record).
#include <QString>

#include "app/core/string_table.h"

class QWidget;

namespace sc::qt {

// The texts the two-argument AskHistoryFile uses: the window sets its table while it lives;
// nullptr (the start): the built-in English texts.
void SetHistoryFileDialogTexts(const sc::app::StringTable* texts);

// Starts at `current` (its folder, with its name filled in). The chosen path, or an empty string
// when the user cancelled.
QString AskHistoryFile(QWidget* parent, const sc::app::StringTable& texts, const QString& current);
QString AskHistoryFile(QWidget* parent, const QString& current);

}  // namespace sc::qt
