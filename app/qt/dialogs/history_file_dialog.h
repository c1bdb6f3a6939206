#pragma once
// The chooser of the password history file (the Options sheet and the history login).
#include <QString>

#include "app/core/string_table.h"

class QWidget;

namespace sc::qt {

// An open-file chooser starting at `current`, titled and filtered in the language of `texts`;
// the file itself need not exist. The chosen path, or `current` when the user cancels.
QString AskHistoryFile(const sc::app::StringTable& texts, QWidget* parent, const QString& current);
// The same with the built-in English texts.
QString AskHistoryFile(QWidget* parent, const QString& current);

}  // namespace sc::qt
