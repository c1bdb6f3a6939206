#include "app/core/display_text.h"

#include "engine/entry_name.h"
#include "platform/codepage.h"

namespace sc::app {

std::string DisplayText(std::string_view text) {
    if (sc::codepage::IsValidUtf8(text)) return std::string(text);
    return EntryNameToUtf8(text);
}

}  // namespace sc::app
